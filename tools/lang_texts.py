#!/usr/bin/env python3
"""The launcher's interface texts, read from its sources, and the checks of the lang\\<code>.txt files.

The launcher writes its interface texts in English in the code and translates them when they are
drawn (the English text is the key of a lang file's entry). This tool lists those texts: every
string literal of the launcher's shipped sources that reads as words, except literals that only
reach logs, files, the registry, the command line or the system (the calls and functions named
below). Pieces of a text joined in the code are separate entries, each translated on its own.

  lang_texts.py list              the texts, one a line, as a lang file writes them
  lang_texts.py check FILE...     every text translated, conversions kept (unknown entries noted)
  lang_texts.py check-shipped     check launcher/lang/<code>.txt of every language the launcher offers
  lang_texts.py missing FILE      the texts FILE lacks, as lines to fill in
"""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
SOURCES = os.path.join(ROOT, 'launcher')

# Calls whose text never reaches the window: logs, standard output, files, the registry, the
# profile functions, SDL hints, processes, shell verbs and the system's dialogs of file types.
SINK_CALLS = {
    'WriteStandardError', 'WriteStandardOutput', 'MessageBoxA', 'fprintf', 'printf', 'fopen', 'fputs',
    'OutputDebugStringA', 'LogLine', 'LogText', 'PortLog', 'AppendLog', 'PrintToFile', 'sscanf',
    '__mingw_sscanf', 'GetPrivateProfileStringA', 'GetPrivateProfileIntA', 'WritePrivateProfileStringA',
    'ReadLauncherValue', 'WriteLauncherValue', 'ReadLauncherString', 'ReadLauncherInt', 'ReadLauncherFlag',
    'WriteLauncherInt', 'WriteLauncherIniValue', 'Profile', 'WriteProfile', 'IniTextSet', 'IniTextGet', 'SDL_SetHint', 'SDL_CreateWindow',
    'ShellExecuteA', 'ShellExecuteW', 'RegOpenKeyExA', 'RegOpenKeyExW', 'RegQueryValueExA', 'RegSetValueExA',
    'RegCreateKeyExA', 'RegDeleteValueA', 'GetProcAddress', 'LoadLibraryA', 'GetModuleHandleA', 'getenv',
    'EnvSet', 'EnvPath', 'HasArgument', 'ArgValue', 'RelaunchLauncher', 'CreateShortcut', 'SetTomlValue',
    'GetTomlValue', 'FindPortSetting', 'SetPortSetting', 'PortSettingText', 'OpenPopup', 'IsPopupOpen',
    'BeginPopupModal', 'BeginPopup', 'BeginChild', 'BeginTabBar', 'PushID', 'GetID', 'Begin', 'DeedCounter',
    'strstr', 'strcmp', 'compare', 'find', 'rfind', 'FileExists', 'GetFileAttributesA', 'DeleteFileA',
    'CreateDirectoryA', 'SHCreateDirectoryExA', 'MoveFileExA', 'CopyFileA', 'FindFirstFileA',
    'EqualsIgnoreAsciiCase', 'StartsWith', 'EndsWith', 'Utf8ToWide', 'ThreadName', 'SDL_CreateThread',
    'WriteCrashSession', 'On', 'read', 'write', 'IniTextGetInt', 'Int',
}

# Functions whose literals make files, command lines or log lines, never shown.
NOT_SHOWN_FUNCTIONS = {
    'ports/port_text.cpp': {'PortReportTitle', 'SessionText', 'IsSessionFolderName', 'PortGameArguments',
                            'QuoteTomlString', 'ArgumentInQuotes'},
    'ports/report_text.cpp': {'BugReportAddress', 'BugTemplateAddress', 'VersionReportAddress',
                              'VersionReportTitle', 'VersionReportBody', 'WindowsLine', 'VulkanLine', 'GameLine',
                              'ScrubUserNameOf', 'LeftOutMarker', 'ReportZipName', 'NewBugPage'},
    'ports/problem_report.cpp': {'ScrubUserName', 'MakeReport', 'ReportGameTitle', 'OpenWebPage'},
    'fix/pc_start.cpp': {'SetWineOverrides', 'RestoreWineOverrides'},
    'ports/saves_backup.cpp': {'SavesZipName', 'BeforeRestoreZipName', 'IsClearedShaderName'},
    'shell/shell_services.cpp': {'SelfDeleteCommand'},
    'ports/port_page_rules.cpp': {'PortButtonWord', 'PortTabId'},
    'update/update.cpp': {'OpenSession', 'HttpsGet', 'CheckLatestRelease'},
    'front/journey_map.cpp': {'LogMapPlace'},
}

# Texts of shown code that still never reach the window: a problem report's title (read by the
# makers, in English), the virtual test pad's device name, the game's own settings folder.
NOT_SHOWN_TEXTS = {'Varnholt, The - Belmark (USA)', 'Varnholt, The - Saldris (USA)', 'Varnholt, The - Quennet (USA)',
                   'Varnholt, The - Olvorn (USA)', 'Quennet (PC): closed (', ') - Lanthorn', 'exit code unknown', 'Lanthorn test pad',
                   'Varnholt Quennet (tm) Data', 'Lanthorn reports', 'About this PC.txt'}
# Shown texts no lang file can translate: a lone "%" the reader takes for a conversion that every
# translation would have to repeat ("% r", "% ha", "% m"), so the English text is shown in every language.
NOT_SHOWN_TEXTS |= {'8x anti-aliasing, and drawn at 150% resolution for an even cleaner picture.',
                    "In Quennet's co-op, while both players are fighting (each has landed a hit in the last 5 seconds), both players' hits do 10% more.",
                    'A harder road: enemies hit 50% harder and take 25% more to bring down. Every enemy counts twice towards the kill deeds, and Fate has two deeds of its own.'}

# Files that hold no interface text: file formats, tables of keys, the system's interfaces.
NOT_SHOWN_FILES = {
    'fix/fix_ini_text.cpp', 'fix/fix_schema.cpp', 'fix/fix_settings_load.cpp', 'fix/text_helpers.cpp',
    'fix/pc_search.cpp', 'fix/displays_win.cpp', 'fix/display_list.cpp', 'json/json.cpp', 'common/ini_text.cpp',
    'common/text_encoding.cpp', 'common/text_util.cpp', 'common/file_helpers.cpp', 'ports/probe_parse.cpp',
    'ports/pc_rating.cpp', 'ports/pc_description.cpp',
    'ports/vulkan_probe.cpp', 'shell/console_out.cpp', 'shell/games_list_text.cpp', 'shell/identify_disc.cpp',
    'shell/window_rules.cpp', 'shell/frame_change.cpp', 'ui/translation_table.cpp', 'ui/translations.cpp',
    'ui/picture_decode.cpp', 'fix/pages/binding_rules.cpp', 'fix/pages/mod_rules.cpp', 'front/music_decode.cpp',
    'update/update_rules.cpp', 'update/update_endpoint.cpp',
}

# Names that are the same in every language.
NAMES = {'Lanthorn', 'Quennet', 'Quennet Fix', 'Belmark', 'Saldris', 'Olvorn', 'DXVK', 'SDL3', 'Dear ImGui',
         'stb_image, stb_image_write', 'DSOAL, OpenAL Soft', 'Uncial Antiqua, Cinzel, EB Garamond',
         'Liberation Sans', 'toml++', 'zlib, minizip', 'zlib', 'MIT', 'LGPL', 'SIL Open Font License', 'GitHub',
         'English', 'Español', 'Français', 'Deutsch', 'Italiano', 'Português (Brasil)', 'Polski', 'Русский',
         '日本語', '简体中文', '한국어', 'Xbox', 'Direct3D 12', 'Vulkan', 'Quennet  -  PC', 'Quennet  -  Xbox',
         'Saldris  -  Xbox', 'Belmark  -  Xbox', 'exit 0', 'Olvorn  -  Xbox', 'Quennet (Xbox)', 'Quennet (PC)', 'PC'}

TOKEN = re.compile(r'''
    (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<pre>^[ \t]*\#[^\n]*)
  | (?P<lit>(?:u8|L|u|U)?"(?:[^"\\\n]|\\.)*")
  | (?P<char>'(?:[^'\\\n]|\\.)+')
  | (?P<name>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<punct>[(){}\[\];])
  | (?P<space>\s+)
  | (?P<other>.)
''', re.S | re.M | re.X)

ESCAPES = {'n': '\n', 't': '\t', 'r': '\r', '"': '"', "'": "'", '\\': '\\', '0': '\0', '?': '?', 'a': '\a'}


def decode(literal):
    """The bytes a C++ literal holds, as UTF-8 text."""
    body = literal[literal.index('"') + 1:-1]
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != '\\':
            out += c.encode('utf-8')
            i += 1
            continue
        e = body[i + 1]
        if e == 'x':
            m = re.match(r'[0-9A-Fa-f]+', body[i + 2:])
            out.append(int(m.group(0), 16) & 0xFF)
            i += 2 + len(m.group(0))
        elif e in '01234567':
            m = re.match(r'[0-7]{1,3}', body[i + 1:])
            out.append(int(m.group(0), 8) & 0xFF)
            i += 1 + len(m.group(0))
        else:
            out += ESCAPES.get(e, e).encode('utf-8')
            i += 2
    return out.decode('utf-8', errors='replace')


def literal_groups(text):
    """(literal text, enclosing call names innermost first, enclosing function) for each run of
    adjacent literals."""
    stack = []           # ('(', name before it) and ('{', 'namespace' / 'function' / 'block')
    sig = [None, None]   # the last two significant tokens
    function = None      # the function whose body the position is in
    pending = None       # the name before the first '(' of a declaration outside any function
    groups = []
    for m in TOKEN.finditer(text):
        kind, tok = m.lastgroup, m.group(0)
        if kind in ('comment', 'space', 'pre'):
            continue
        in_function = any(e == ('{', 'function') for e in stack)
        if kind == 'lit':
            value = decode(tok)
            if sig[-1] == '<lit>':
                groups[-1][0] += value
            else:
                calls = [n for k, n in reversed(stack) if k == '(' and n]
                groups.append([value, calls, function])
            tok = '<lit>'
        elif tok == '(':
            name = sig[-1] if sig[-1] and re.match(r'[A-Za-z_]', sig[-1]) else None
            if not in_function and pending is None and not any(k == '(' for k, _ in stack):
                pending = name
            stack.append(('(', name))
        elif tok == ')':
            while stack and stack[-1][0] != '(':
                stack.pop()
            if stack:
                stack.pop()
        elif tok == '{':
            if sig[-1] == 'namespace' or sig[-2] == 'namespace' or sig[-1] == '"C"':
                stack.append(('{', 'namespace'))
            elif not in_function and pending and sig[-1] in (')', 'const', 'override', 'noexcept'):
                function = pending
                stack.append(('{', 'function'))
            else:
                stack.append(('{', 'block'))
        elif tok == '}':
            while stack and stack[-1][0] != '{':
                stack.pop()
            if stack and stack.pop() == ('{', 'function'):
                function = None
                pending = None
        elif tok == ';' and not in_function:
            pending = None
        sig = [sig[-1], tok]
    return groups


WORD = re.compile(r'[A-Za-z\u00c0-\uffff]{2,}')


def is_interface_text(value):
    text = value.split('##')[0] if '##' in value else value
    text = text.strip(' \t\r')
    if not text or not WORD.search(text):
        return None
    if '\r' in text:
        return None  # a line of a file
    if '\\' in text or '://' in text or text.startswith('--'):
        return None
    if text.startswith('%'):
        # A format that starts with a value ("%d controllers connected") is a text when words
        # follow; one of values and units ("%s%s, %u MB", "%d%%") is not.
        rest = re.sub(r'%[-+ #0-9.]*(?:ll|l|h|z)?[a-zA-Z%]', ' ', text)
        if not re.search(r'[A-Za-z\u00c0-\uffff]{3,}[ ,:]+[A-Za-z\u00c0-\uffff]{2,}', rest):
            return None
    if text in NAMES:
        return None
    if ' ' not in text and '\n' not in text:
        # One word: a key, a value of a file, a file name, or a label ("Save", "Shuffle").
        if not re.fullmatch(r'[A-Z\u00c0-\u024f][a-z\u00e0-\u024f\']+[.!?:]*|[A-Z]{2,}[.!?:]*', text):
            return None
    if re.fullmatch(r'[\w.\-]+\.(ini|txt|exe|dll|xbe|toml|log|png|jpg|zip|ttf|ttc|json|lnk|iso|xiso)', text, re.I):
        return None
    return text


def source_files():
    for folder, dirs, files in os.walk(SOURCES):
        dirs[:] = sorted(d for d in dirs if d not in ('tests',))
        for name in sorted(files):
            if name.endswith(('.cpp', '.h')):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, SOURCES).replace(os.sep, '/'), path


def interface_texts():
    """The interface texts in the order the sources hold them, each once, with where it is."""
    seen = {}
    for rel, path in source_files():
        if rel in NOT_SHOWN_FILES:
            continue
        with open(path, encoding='utf-8') as f:
            code = f.read()
        skip_functions = NOT_SHOWN_FUNCTIONS.get(rel, set())
        for value, calls, function in literal_groups(code):
            if any(c in SINK_CALLS for c in calls) or function in skip_functions:
                continue
            text = is_interface_text(value)
            if text is not None and text not in seen and text not in NOT_SHOWN_TEXTS:
                seen[text] = rel
    return seen


def file_form(text):
    return text.replace('\n', '\\n')


# The lang file's own reading: lines, byte-order marks, comments, the last " = ", \n.
def read_lang_file(path):
    entries = {}
    problems = []
    with open(path, 'rb') as f:
        data = f.read()
    for number, raw in enumerate(data.split(b'\n'), 1):
        if len(raw) > 2 and raw[:2] == b'\xef\xbb':
            raw = raw[3:]
        line = raw.strip(b' \t\r')
        if not line or line.startswith(b'#'):
            continue
        at = line.rfind(b' = ')
        if at < 0:
            problems.append('%s line %d: no " = " in it' % (path, number))
            continue
        try:
            source = line[:at].strip(b' \t\r').decode('utf-8').replace('\\n', '\n')
            translation = line[at + 3:].strip(b' \t\r').decode('utf-8').replace('\\n', '\n')
        except UnicodeDecodeError:
            problems.append('%s line %d: not UTF-8' % (path, number))
            continue
        if not source or not translation:
            problems.append('%s line %d: an empty side' % (path, number))
            continue
        if source in entries:
            problems.append('%s line %d: %r is translated twice' % (path, number, source))
        entries[source] = (translation, number)
    return entries, problems


CONVERSION = re.compile(r"%%|%[-+ #0']*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:hh|h|ll|l|L|z|j|t|I64|I32)?[diouxXfFeEgGaAcspn]")


def conversions(text):
    return [c for c in CONVERSION.findall(text) if c != '%%']


def check(paths):
    texts = interface_texts()
    failures = []
    for path in paths:
        entries, problems = read_lang_file(path)
        failures += problems
        for text, where in texts.items():
            if text not in entries:
                failures.append('%s: no translation of "%s" (%s)' % (path, file_form(text), where))
        for source, (translation, number) in entries.items():
            if source not in texts:
                # A text the code no longer has (or not yet): harmless, but worth a look.
                print('note: %s line %d: "%s" is no text of the launcher' % (path, number, file_form(source)))
            if conversions(source) != conversions(translation):
                failures.append('%s line %d: the translation of "%s" changes its conversions %s to %s' %
                                (path, number, file_form(source), conversions(source), conversions(translation)))
            elif ' = ' in translation:
                failures.append('%s line %d: a translation may not hold " = "' % (path, number))
    return failures


def offered_languages():
    """The codes of the launcher's list of interface languages (its own source), English first."""
    with open(os.path.join(SOURCES, 'ui', 'translations.cpp'), encoding='utf-8') as f:
        code = f.read()
    body = code[code.index('LanguageList()'):]
    body = body[:body.index('};')]
    return re.findall(r'\{"([A-Za-z-]+)",\s*"', body)


def main(argv):
    if len(argv) >= 2 and argv[1] == 'list':
        for text in interface_texts():
            print(file_form(text))
        return 0
    if len(argv) >= 3 and argv[1] == 'check':
        failures = check(argv[2:])
        for f in failures:
            print(f)
        print('%d texts, %d files, %d problems' % (len(interface_texts()), len(argv) - 2, len(failures)))
        return 1 if failures else 0
    if len(argv) == 2 and argv[1] == 'check-shipped':
        codes = offered_languages()
        failures = [] if len(codes) == 11 and codes[0] == 'en' else ['the language list reads %r' % codes]
        paths = []
        for c in codes[1:]:
            path = os.path.join(SOURCES, 'lang', c + '.txt')
            if os.path.exists(path):
                paths.append(path)
            else:
                failures.append('%s: no translation file for the offered language %s' % (path, c))
        failures += check(paths)
        for f in failures:
            print(f)
        print('%d texts, %d languages, %d problems' % (len(interface_texts()), len(codes) - 1, len(failures)))
        return 1 if failures else 0
    if len(argv) == 3 and argv[1] == 'missing':
        entries, _ = read_lang_file(argv[2]) if os.path.exists(argv[2]) else ({}, [])
        for text in interface_texts():
            if text not in entries:
                print('%s = ' % file_form(text))
        return 0
    print(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
