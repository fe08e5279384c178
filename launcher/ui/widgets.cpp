/*
 * Draws the launcher's ornamental buttons, setting rows, headings, tab bar and tooltips through
 * the GUI library's draw lists, and sets the library's colours and spacing. The two button styles
 * first submit an unpainted item through ButtonItem, read hover, focus and press from the
 * library's last-item state, then paint over the same rectangle. Their measures are design units
 * multiplied by g_drawScale, while ApplyTheme takes InterfaceScale. BeginSettingRow and
 * EndSettingRow, DrawTabBar and PopTabBarStyle, and ScrollFadeMark and FadeScrolledTop are pairs
 * to be called in that order within a frame. A tab change by shoulder button travels from
 * ShoulderTabStep to FocusAfterTabSwitch through a shared countdown.
 */
#include "ui/widgets.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "imgui_internal.h"
#include "shell/launcher_main.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "ui/fonts.h"
#include "ui/translations.h"

// Colour parts run from 0 to 255 but alpha is already a fraction from 0 to 1, unlike Col below,
// whose alpha also runs to 255.
ImVec4 Rgb(int r, int g, int b, float a) { return ImVec4(r / 255.f, g / 255.f, b / 255.f, a); }

namespace {

ImU32 Col(int r, int g, int b, int a) { return IM_COL32(r, g, b, a); }

float g_drawScale = 1.0f;
// In pixels: BeginSettingRow uses it without multiplying by the draw scale, so a caller of
// SetLabelColumn passes a value that is already scaled.
float g_labelColumn = 230.0f;
// The help text of the row now open. Only the pointer is kept, so the text must live until
// EndSettingRow, and one slot means that rows can't be nested.
const char* g_rowHelp = nullptr;
// Calls of FocusAfterTabSwitch left until the focus moves; 0 when no tab switch is pending.
int g_tabFocusCountdown = 0;

// The part of a label before "##", translated, for a caption drawn straight into a draw list.
std::string Caption(const char* label) {
  const char* end = ImGui::FindRenderedTextEnd(label);
  return TranslateString(std::string(label, end));
}

ImVec2 CaptionSize(ImFont* font, float size, const std::string& text) {
  return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str(), text.c_str() + text.size());
}

// With both flags the empty name is ignored and a popup of any id at any level of the stack
// counts.
bool NoPopupOpen() { return !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel); }

void HelpTooltip(const char* text) {
  const float s = g_drawScale;
  PushInterfaceFont(SmallFont);
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(380 * s);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
  ImGui::PopFont();
}

// A button item the keyboard and the pad reach (the caller draws it).
bool ButtonItem(const char* label, float w, float h) {
  // The id comes from the whole label, including what follows "##", so two buttons with the same
  // caption in one id scope need different suffixes.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const ImGuiID id = window->GetID(label);
  const ImVec2 size(w, h);
  const ImRect bb(window->DC.CursorPos, ImVec2(window->DC.CursorPos.x + w, window->DC.CursorPos.y + h));
  // The space is reserved before ItemAdd can refuse a clipped item; otherwise the layout below
  // would jump when the button scrolls out of view.
  ImGui::ItemSize(size);
  if (!ImGui::ItemAdd(bb, id)) return false;
  bool hovered = false, held = false;
  return ImGui::ButtonBehavior(bb, id, &hovered, &held);
}

// The frame around the last item while the keyboard or pad focus is on it.
void DrawFocusFrame(ImDrawList* dl, ImVec2 min, ImVec2 max, float rounding) {
  // Looks at the library's last item, so it has to run before another item is submitted; plain
  // draw-list calls in between do no harm.
  if (!ImGui::IsItemFocused() || !GImGui->NavCursorVisible) return;
  const float s = g_drawScale, o = 4 * s;
  dl->AddRect(ImVec2(min.x - o, min.y - o), ImVec2(max.x + o, max.y + o), ImGui::GetColorU32(ThemeBrightAccent),
              rounding + o, 0, 2 * s);
}

// Lets tooltips appear after a short delay on disabled controls too, and while another item is
// held active.
constexpr ImGuiHoveredFlags kShortHover = ImGuiHoveredFlags_DelayShort | ImGuiHoveredFlags_AllowWhenDisabled |
                                          ImGuiHoveredFlags_AllowWhenBlockedByActiveItem;

}  // namespace

// These are set during static initialisation, so a static initialiser in another source file can't
// rely on them being filled already.
const ImVec4 ThemeText = Rgb(234, 223, 200);
const ImVec4 ThemeDimText = Rgb(168, 152, 124);
const ImVec4 ThemeAccent = Rgb(206, 166, 78);
const ImVec4 ThemeBrightAccent = Rgb(232, 196, 112);
const ImVec4 StatusGreen = Rgb(150, 190, 110);
const ImVec4 StatusOrange = Rgb(222, 150, 80);
const ImVec4 StatusRed = Rgb(220, 95, 80);

// Each size is written afresh from its unscaled value rather than multiplied in place, so calling
// this again after InterfaceScale changes doesn't compound the scale.
void ApplyTheme() {
  const float s = InterfaceScale;
  ImGuiStyle& st = ImGui::GetStyle();
  st.DisabledAlpha = 0.5f;
  st.WindowPadding = ImVec2(18 * s, 14 * s);
  st.WindowRounding = 0;
  st.WindowBorderSize = 0;
  st.ChildRounding = 0;
  st.ChildBorderSize = 1;
  st.PopupRounding = 2 * s;
  st.PopupBorderSize = 1;
  st.FramePadding = ImVec2(10 * s, 5 * s);
  st.FrameRounding = 2 * s;
  st.FrameBorderSize = 1;
  st.ItemSpacing = ImVec2(10 * s, 8 * s);
  st.ItemInnerSpacing = ImVec2(8 * s, 6 * s);
  st.ScrollbarSize = 12 * s;
  st.ScrollbarRounding = 2 * s;
  st.GrabMinSize = 14 * s;
  st.GrabRounding = 2 * s;
  st.TabBorderSize = 0;
  ImVec4* c = st.Colors;
  c[ImGuiCol_Text] = c[ImGuiCol_InputTextCursor] = ThemeText;
  c[ImGuiCol_TextDisabled] = ThemeDimText;
  // Fully transparent, so that windows and plain table rows leave visible what was painted beneath
  // them.
  c[ImGuiCol_WindowBg] = c[ImGuiCol_TableRowBg] = c[ImGuiCol_ResizeGrip] = c[ImGuiCol_ResizeGripHovered] =
      c[ImGuiCol_ResizeGripActive] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_ChildBg] = Rgb(16, 12, 9, 204 / 255.f);
  c[ImGuiCol_PopupBg] = Rgb(24, 19, 14, 0.98f);
  c[ImGuiCol_Border] = Rgb(150, 118, 60, 0.55f);
  c[ImGuiCol_Separator] = Rgb(150, 118, 60, 0.45f);
  // (This version of the GUI library has no separate colour for a ticked checkbox.)
  c[ImGuiCol_FrameBg] = Rgb(34, 27, 20);
  c[ImGuiCol_FrameBgHovered] = Rgb(48, 38, 27);
  c[ImGuiCol_FrameBgActive] = Rgb(58, 46, 32);
  c[ImGuiCol_ScrollbarBg] = Rgb(0, 0, 0, 51 / 255.f);
  c[ImGuiCol_ScrollbarGrab] = Rgb(90, 72, 44);
  c[ImGuiCol_ScrollbarGrabHovered] = Rgb(120, 96, 56);
  c[ImGuiCol_ScrollbarGrabActive] = c[ImGuiCol_SliderGrab] = c[ImGuiCol_SeparatorHovered] =
      c[ImGuiCol_TabSelectedOverline] = c[ImGuiCol_TabDimmedSelectedOverline] = ThemeAccent;
  c[ImGuiCol_CheckMark] = c[ImGuiCol_SliderGrabActive] = c[ImGuiCol_SeparatorActive] = c[ImGuiCol_TextLink] =
      c[ImGuiCol_DragDropTarget] = c[ImGuiCol_NavCursor] = ThemeBrightAccent;
  c[ImGuiCol_Button] = Rgb(44, 35, 25);
  c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] = Rgb(70, 55, 34);
  c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderHovered] = Rgb(92, 72, 40);
  c[ImGuiCol_HeaderActive] = c[ImGuiCol_TextSelectedBg] = Rgb(110, 86, 46);
  c[ImGuiCol_TabHovered] = Rgb(80, 62, 36);
  c[ImGuiCol_Tab] = c[ImGuiCol_TabDimmed] = Rgb(30, 24, 18);
  c[ImGuiCol_TabSelected] = c[ImGuiCol_TabDimmedSelected] = Rgb(64, 49, 29);
  // The dialogs' title bars (the library's own are blue).
  c[ImGuiCol_TitleBg] = c[ImGuiCol_TitleBgCollapsed] = Rgb(30, 24, 18);
  c[ImGuiCol_TitleBgActive] = Rgb(64, 49, 29);
  c[ImGuiCol_TableRowBgAlt] = Rgb(255, 230, 180, 0.04f);
  c[ImGuiCol_ModalWindowDimBg] = Rgb(0, 0, 0, 0.55f);
}

void SetDrawScale(float scale) { g_drawScale = scale; }
float DrawScale() { return g_drawScale; }

// Packs the parts with red in the lowest byte. Each product is cut to an integer and then to its
// low 8 bits, without clamping: 200 at factor 0.5 gives 100, but at 1.5 it gives 300, which wraps
// to 44. Callers keep every product within 0 to 255.
ImU32 ScaledColour(int red, int green, int blue, float factor, float alpha) {
  auto part = [](float v) { return static_cast<ImU32>(static_cast<int>(v)) & 0xFF; };
  return part(red * factor) | part(green * factor) << 8 | part(blue * factor) << 16 | part(alpha * 255) << 24;
}

// Draws a button with an arched top and returns true in the frame it is pressed. The width and
// height must be positive: no size is worked out from the caption here, and the arch's radius
// divides by a share of the height.
bool StyledButton(const char* label, float w, float h, ImFont* font, bool enabled) {
  const float s = g_drawScale;
  // Taken before ButtonItem, which moves the layout cursor past the button.
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float x = p.x, y = p.y;
  if (!enabled) ImGui::BeginDisabled();
  bool clicked = ButtonItem(label, w, h);
  // Ends the disabled state before painting, so the library's disabled alpha doesn't dim the
  // button a second time; the colours below already have their own disabled set.
  if (!enabled) ImGui::EndDisabled();
  ImGuiContext& g = *GImGui;
  // The flag limits this test to the mouse. Keyboard or pad focus counts as hovering only while
  // the navigation cursor is visible, so a button merely left focused by a click isn't
  // highlighted.
  bool hovered = enabled && (ImGui::IsItemHovered(ImGuiHoveredFlags_NoNavOverride) ||
                            (ImGui::IsItemFocused() && g.NavCursorVisible));
  bool active = enabled && ImGui::IsItemActive();
  ImDrawList* dl = ImGui::GetWindowDrawList();

  // The top is an arc through both upper corners that rises by r in the middle. For w = 200 and h
  // = 50, a is 100, r is 12 and R is (10000 + 144) / 24, about 422.7; the arc starts and ends at y
  // + 12 and touches y at the centre.
  const float a = w / 2, r = 0.24f * h;
  const float R = (a * a + r * r) / (2 * r);
  // In exact arithmetic a / R can't pass 1, but rounding could push it over when a is close to r,
  // and asin would then return NaN.
  const float theta0 = std::asin(std::min(1.0f, a / R));
  ImVec2 outer[31], inner[31];
  // 29 points from the left corner to the right one; the two bottom corners added after the loop
  // close the outline clockwise, the order the library's convex fill expects.
  for (int i = 0; i <= 28; ++i) {
    float t = 2 * theta0 * i / 28 - theta0;
    outer[i] = ImVec2(x + a + R * std::sin(t), y + R - R * std::cos(t));
    // The inner line shares the arc's centre with a radius 5 units shorter; the clamp keeps its
    // ends 5 units inside the straight sides.
    float ri = R - 5 * s;
    float ix = std::clamp(x + a + ri * std::sin(t), x + 5 * s, x + w - 5 * s);
    inner[i] = ImVec2(ix, y + R - ri * std::cos(t));
  }
  outer[29] = ImVec2(x + w, y + h);
  outer[30] = ImVec2(x, y + h);
  inner[29] = ImVec2(x + w - 5 * s, y + h - 5 * s);
  inner[30] = ImVec2(x + 5 * s, y + h - 5 * s);
  ImU32 fill = !enabled ? Col(74, 68, 58, 255)
               : active ? Col(110, 80, 36, 255)
               : hovered ? Col(166, 124, 60, 255)
                         : Col(140, 102, 46, 255);
  dl->AddConvexPolyFilled(outer, 31, fill);
  // The shading starts at y + r, where the arc meets the sides; any higher and the rectangle's
  // corners would stick out above the arch. Only the lower two corners have alpha, so it darkens
  // downwards.
  dl->AddRectFilledMultiColor(ImVec2(x + 2 * s, y + r), ImVec2(x + w - 2 * s, y + h - 2 * s), Col(255, 250, 230, 0),
                              Col(255, 250, 230, 0), Col(60, 40, 10, 70), Col(60, 40, 10, 70));
  dl->AddPolyline(outer, 31, enabled ? Col(206, 168, 98, 255) : Col(90, 84, 74, 255), ImDrawFlags_Closed, 1.5f * s);
  dl->AddPolyline(inner, 31, enabled ? Col(70, 50, 20, 200) : Col(50, 46, 40, 160), ImDrawFlags_Closed, 1.0f * s);
  dl->AddCircleFilled(ImVec2(x + a, y + 3 * s), 3 * s, enabled ? Col(184, 144, 78, 255) : Col(110, 100, 84, 255), 12);
  dl->AddCircle(ImVec2(x + a, y + 3 * s), 3 * s, Col(60, 42, 16, 255), 12, 1 * s);

  // The font isn't pushed, so the current font size doesn't apply to it and the size is worked out
  // from the font itself.
  ImFont* f = font ? font : ImGui::GetFont();
  const float size = f->LegacySize * ImGui::GetStyle().FontScaleMain;
  std::string caption = Caption(label);
  ImVec2 ts = CaptionSize(f, size, caption);
  // Centres the caption in the part below the top 12 percent, which leaves room for the arch. With
  // h = 50 and a text 20 high it starts at 6 + 12 = 18 instead of 15.
  ImVec2 at(x + a - ts.x / 2, y + 0.12f * h + (h - 0.12f * h - ts.y) / 2);
  // The shadow goes first, because later draw commands cover earlier ones.
  dl->AddText(f, size, ImVec2(at.x + 1 * s, at.y + 1.5f * s), enabled ? Col(20, 12, 4, 200) : Col(20, 12, 4, 60),
              caption.c_str());
  dl->AddText(f, size, at, enabled ? Col(240, 220, 170, 255) : Col(120, 112, 100, 255), caption.c_str());
  DrawFocusFrame(dl, ImVec2(x, y), ImVec2(x + w, y + h), 2 * s);
  return clicked && enabled;
}

bool PrimaryButton(const char* label, float width, float height, ImFont* font) {
  return StyledButton(label, width, height, font, true);
}

// Paints only and submits no item. The side tips reach 3 scaled units beyond x0 and x1, so
// neighbours need that much room, and the tips lie outside the clickable rectangle.
void DrawSmallButtonFrame(ImDrawList* dl, float x0, float y0, float x1, float y1, ImU32 fill, bool lit) {
  const float s = g_drawScale;
  const float h = y1 - y0;
  // The corner radius shrinks with low buttons: at scale 1 a height of 28 gives 8, a height of 20
  // gives 7.
  const float k = std::min(8 * s, 0.35f * h);
  dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), fill, k);
  dl->AddRect(ImVec2(x0, y0), ImVec2(x1, y1), Col(184, 144, 78, lit ? 255 : 170), k, 0, 1.3f * s);
  dl->AddRect(ImVec2(x0 + 3 * s, y0 + 3 * s), ImVec2(x1 - 3 * s, y1 - 3 * s), Col(150, 150, 144, lit ? 110 : 60),
              std::max(k - 2 * s, 0.0f), 0, 0.7f * s);
  const float o = (y0 + y1) / 2;
  const ImU32 tip = Col(184, 144, 78, lit ? 255 : 190);
  // Both tips list their corners clockwise, as the library's anti-aliased fill expects; that is
  // why the second one goes down before up.
  dl->AddTriangleFilled(ImVec2(x0 - 3 * s, o), ImVec2(x0 + 2 * s, o - 3 * s), ImVec2(x0 + 2 * s, o + 3 * s), tip);
  dl->AddTriangleFilled(ImVec2(x1 + 3 * s, o), ImVec2(x1 - 2 * s, o + 3 * s), ImVec2(x1 - 2 * s, o - 3 * s), tip);
}

// A width or height of zero or less is replaced by the text's width plus padding or by the
// standard frame height, each on its own, so a caller can fix one and leave the other.
bool StyledSmallButton(const char* label, float w, float h, bool enabled) {
  const ImGuiStyle& style = ImGui::GetStyle();
  if (w <= 0 || h <= 0) {
    ImVec2 ts = ImGui::CalcTextSize(label, nullptr, true);
    if (w <= 0) w = ts.x + style.FramePadding.x * 2;
    if (h <= 0) h = ImGui::GetFrameHeight();
  }
  const ImVec2 p = ImGui::GetCursorScreenPos();
  if (!enabled) ImGui::BeginDisabled();
  bool clicked = ButtonItem(label, w, h);
  if (!enabled) ImGui::EndDisabled();
  ImGuiContext& g = *GImGui;
  bool held = ImGui::IsItemActive();
  ImU32 fill;
  bool lit;
  if (!enabled) {
    fill = Col(30, 28, 26, 220);
    lit = false;
  } else if (ImGui::IsItemHovered(ImGuiHoveredFlags_NoNavOverride)) {
    fill = held ? Col(70, 62, 46, 235) : Col(54, 48, 38, 235);
    lit = true;
  } else if (ImGui::IsItemFocused()) {
    // A mouse click leaves the focus on the button without showing the navigation cursor; it then
    // keeps its plain colours.
    lit = g.NavCursorVisible;
    fill = held ? Col(70, 62, 46, 235) : (lit ? Col(54, 48, 38, 235) : Col(28, 26, 24, 225));
  } else {
    fill = held ? Col(70, 62, 46, 235) : Col(28, 26, 24, 225);
    lit = false;
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  DrawSmallButtonFrame(dl, p.x, p.y, p.x + w, p.y + h, fill, lit);
  std::string caption = Caption(label);
  ImFont* f = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  ImVec2 ts = CaptionSize(f, size, caption);
  // Rounded down to whole pixels so that the glyphs stay sharp.
  dl->AddText(f, size, ImVec2(std::floor(p.x + (w - ts.x) / 2), std::floor(p.y + (h - ts.y) / 2)),
              ImGui::GetColorU32(enabled ? ImGuiCol_Text : ImGuiCol_TextDisabled), caption.c_str());
  // The same radius as the frame's own corners, so the focus frame runs parallel to it.
  DrawFocusFrame(dl, p, ImVec2(p.x + w, p.y + h), std::min(8 * g_drawScale, 0.35f * h));
  return clicked && enabled;
}

void SetLabelColumn(float x) { g_labelColumn = x; }
float LabelColumn() { return g_labelColumn; }

// Opens two groups, an outer one for the whole row and an inner one for the controls, and leaves
// both open. Each call needs its EndSettingRow, or the library's group stack is left unbalanced.
void BeginSettingRow(const char* label, const char* help) {
  const float s = g_drawScale;
  g_rowHelp = help;
  ImGui::BeginGroup();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label);
  if (help && *help) {
    ImGui::SameLine(0, 6 * s);
    PushInterfaceFont(SmallFont);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(Rgb(150, 118, 60), "(?)");
    ImGui::PopFont();
  }
  ImGui::SameLine(g_labelColumn);
  // Makes further lines of controls start at the label column instead of the window's left edge.
  ImGui::BeginGroup();
  // Applies only to the first control submitted after this call; later ones in the row set their
  // own width.
  ImGui::SetNextItemWidth(std::min(290 * s, ImGui::GetContentRegionAvail().x - 4 * s));
}

// Once both groups are closed the last item is the whole row, so the tooltip answers to the label
// and the "(?)" as well as to the controls.
void EndSettingRow() {
  ImGui::EndGroup();
  ImGui::EndGroup();
  const char* help = g_rowHelp;
  // Cleared before the early return, so that no pointer outlives its row.
  g_rowHelp = nullptr;
  if (!help || !*help) return;
  if ((NavCursorOnLastItem() && NoPopupOpen()) || ImGui::IsItemHovered(kShortHover)) HelpTooltip(help);
}

void HoverTooltip(const char* text) {
  if (!text || !*text) return;
  if ((ImGui::IsItemHovered(kShortHover) || NavCursorOnLastItem()) && NoPopupOpen()) HelpTooltip(text);
}

// While capturing, the fill pulses between (110, 82, 36) and (150, 112, 36) about once a second,
// as the sine's period is 2 pi / 6 seconds. The hover colour is set to the same fill, since a
// hovered button would otherwise hide the pulse.
bool BindingButton(const char* label, float width, bool capturing) {
  ImVec4 fill = Rgb(34, 27, 20);
  ImVec4 border = Rgb(150, 118, 60, 0.6f);
  if (capturing) {
    const double p = 0.5 + 0.5 * std::sin(6.0 * ImGui::GetTime());
    fill = Rgb(110 + static_cast<int>(40 * p), 82 + static_cast<int>(30 * p), 36);
    border = ThemeBrightAccent;
  }
  ImGui::PushStyleColor(ImGuiCol_Button, fill);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, capturing ? fill : Rgb(52, 41, 28));
  ImGui::PushStyleColor(ImGuiCol_Border, border);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  const bool pressed = ImGui::Button(label, ImVec2(width, 0));
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(3);
  return pressed;
}

// Starts listening for a pad button, cancels when the same row is pressed again, or opens a pick
// list when no pad is connected. The "##pad" suffix and the popup name are the same for every row,
// so the caller needs an id scope per row and must begin the "pick" popup in that same scope.
void PadBindingButton(LauncherState& state, int row, const std::string& caption, float width) {
  const bool capturing = state.padCapture == row;
  const std::string shown = capturing ? std::string(Translate("Press a button...")) : caption;
  if (!BindingButton((shown + "##pad").c_str(), width, capturing)) return;
  if (capturing) {
    // -1 means that no row is capturing.
    state.padCapture = -1;
  } else if (state.padCount > 0) {
    state.padCapture = row;
    state.padCaptureTime = ImGui::GetTime();
  } else {
    ImGui::OpenPopup("pick");
  }
}

// Compares positions instead of ids: after EndGroup the last item is a group, and the focused
// control inside it has another id. The focused rectangle is stored relative to its window and is
// made absolute before its centre is tested.
bool NavCursorOnLastItem() {
  ImGuiContext& g = *GImGui;
  if (!g.NavCursorVisible || !g.NavWindow || g.NavId == 0 || g.NavWindow != g.CurrentWindow) return false;
  ImRect nav = ImGui::WindowRectRelToAbs(g.NavWindow, g.NavWindow->NavRectRel[g.NavLayer]);
  ImVec2 centre((nav.Min.x + nav.Max.x) / 2, (nav.Min.y + nav.Max.y) / 2);
  const ImRect& last = g.LastItemData.Rect;
  // Right and bottom edges are excluded, so a centre on the border of two touching items belongs
  // to just one of them.
  return centre.x >= last.Min.x && centre.y >= last.Min.y && centre.x < last.Max.x && centre.y < last.Max.y;
}

void DrawSectionHeading(const char* title) {
  const float s = g_drawScale;
  ImGui::Spacing();
  // Measured before the title is submitted, because the cursor then moves on to the next line.
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  PushInterfaceFont(HeadingFont);
  // Goes through "%s" so that a percent sign in the title isn't read as a conversion.
  ImGui::TextColored(ThemeAccent, "%s", title);
  ImGui::PopFont();
  const ImRect t = GImGui->LastItemData.Rect;
  const float xa = t.Max.x + 16 * s, xb = right - 4 * s;
  const float ym = (t.Min.y + t.Max.y) / 2 + 1 * s;
  // A long title leaves no room for the ornament, which is then left out. At scale 1, a title
  // ending at 200 with the right edge at 500 gives xa = 216 and xb = 496, and the rule narrows up
  // to e = 470, where the scroll begins.
  if (xb - xa >= 60 * s) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 gold = Col(184, 144, 78, 220);
    const float e = xb - 26 * s;
    // The two triangles form one strip that tapers from 2.2 units thick to 0.6.
    dl->AddTriangleFilled(ImVec2(xa, ym - 1.1f * s), ImVec2(e, ym - 0.3f * s), ImVec2(e, ym + 0.3f * s), gold);
    dl->AddTriangleFilled(ImVec2(xa, ym - 1.1f * s), ImVec2(xa, ym + 1.1f * s), ImVec2(e, ym + 0.3f * s), gold);
    dl->AddLine(ImVec2(xa + 10 * s, ym + 4 * s), ImVec2(e - 40 * s, ym + 4 * s), Col(150, 150, 144, 110), 0.7f * s);
    const ImVec2 diamond[4] = {ImVec2(xa - 7 * s, ym), ImVec2(xa - 3 * s, ym - 3 * s), ImVec2(xa + 1 * s, ym),
                               ImVec2(xa - 3 * s, ym + 3 * s)};
    dl->AddConvexPolyFilled(diamond, 4, gold);
    // Each curve starts where the last one ended, so the order of these calls shapes the scroll;
    // PathStroke draws the path and empties it for the next user.
    dl->PathLineTo(ImVec2(e, ym));
    dl->PathBezierCubicCurveTo(ImVec2(e + 15.6f * s, ym), ImVec2(xb, ym - 9.1f * s),
                               ImVec2(e + 20.8f * s, ym - 15.6f * s), 16);
    dl->PathBezierCubicCurveTo(ImVec2(e + 15.6f * s, ym - 22.1f * s), ImVec2(e + 5.2f * s, ym - 15.6f * s),
                               ImVec2(e + 9.1f * s, ym - 9.1f * s), 16);
    dl->PathBezierCubicCurveTo(ImVec2(e + 11.7f * s, ym - 5.2f * s), ImVec2(e + 16.12f * s, ym - 7.8f * s),
                               ImVec2(e + 14.3f * s, ym - 11.7f * s), 12);
    dl->PathStroke(gold, 0, 1.2f * s);
    dl->AddCircleFilled(ImVec2(e + 14.3f * s, ym - 11.7f * s), 1.5f * s, gold, 10);
  }
  ImGui::Dummy(ImVec2(0, 2 * s));
}

// Returns true only when a different entry was picked. The index always refers to the full list:
// with offered = {1, 0, 1}, picking the second visible entry stores 2. A null `offered` shows
// every entry.
bool ChoiceCombo(const char* id, int* index, const char* const* texts, int count, const unsigned char* offered) {
  const float s = g_drawScale;
  bool changed = false;
  ImGui::PushID(id);
  ImGui::SetNextItemWidth(std::min(290 * s, ImGui::GetContentRegionAvail().x - 4 * s));
  // An index outside the list, such as -1 for no choice yet, shows an empty preview.
  const char* preview = (*index >= 0 && *index < count) ? texts[*index] : "";
  if (ImGui::BeginCombo("##c", preview)) {
    for (int i = 0; i < count; ++i) {
      if (offered && !offered[i]) continue;
      // Keeps entries with identical texts apart.
      ImGui::PushID(i);
      bool selected = i == *index;
      if (ImGui::Selectable(texts[i], selected) && !selected) {
        *index = i;
        changed = true;
      }
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::PopID();
  return changed;
}

// Paints the tabs without submitting an item or moving the cursor, and leaves styles pushed that
// make the library's own tab bar invisible, so that one can be laid over the picture and take the
// input. The caller gives its tabs the returned width and then calls PopTabBarStyle. The count
// must be at least 1, as the width is divided by it.
float DrawTabBar(const char* const* labels, int count, int selected) {
  const float s = g_drawScale;
  const float g = 8 * s;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float avail = ImGui::GetContentRegionAvail().x;
  // For 620 pixels, four tabs and a gap of 8 this gives (620 - 24) / 4 = 149; rounding down keeps
  // the row from growing wider than the space.
  const float tw = std::floor((avail - g * (count - 1)) / count);
  const float height = ImGui::GetFrameHeight();
  const float c = std::min(7 * s, 0.3f * height);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const float y0 = p.y + 4 * s, y1 = p.y + height;
  float selectedLeft = -1, selectedRight = -1;
  for (int i = 0; i < count; ++i) {
    const float x0 = p.x + i * (tw + g), x1 = x0 + tw;
    const bool isSelected = i == selected;
    // The library call adds what the plain comparison lacks: a tab clipped away by the window
    // doesn't light up.
    const bool hovered = mouse.x >= x0 && mouse.x < x1 && mouse.y >= y0 && mouse.y < y1 &&
                         ImGui::IsMouseHoveringRect(ImVec2(x0, y0), ImVec2(x1, y1));
    const ImVec2 shape[6] = {ImVec2(x0, y1), ImVec2(x0, y0 + c), ImVec2(x0 + c, y0),
                             ImVec2(x1 - c, y0), ImVec2(x1, y0 + c), ImVec2(x1, y1)};
    if (isSelected) {
      dl->AddConvexPolyFilled(shape, 6, Col(70, 53, 30, 235));
      dl->AddRectFilledMultiColor(ImVec2(x0 + c, y0 + 1 * s), ImVec2(x1 - c, y0 + 0.55f * height),
                                  Col(232, 196, 112, 40), Col(232, 196, 112, 40), Col(232, 196, 112, 0),
                                  Col(232, 196, 112, 0));
      selectedLeft = x0;
      selectedRight = x1;
    } else {
      dl->AddConvexPolyFilled(shape, 6, hovered ? Col(56, 44, 28, 215) : Col(22, 19, 15, 190));
    }
    dl->AddPolyline(shape, 6, Col(184, 144, 78, isSelected ? 255 : (hovered ? 220 : 140)), 0, 1.3f * s);
    const ImVec2 inner[6] = {ImVec2(x0 + 3 * s, y1), ImVec2(x0 + 3 * s, y0 + c + 1.2f * s),
                             ImVec2(x0 + c + 1.2f * s, y0 + 3 * s), ImVec2(x1 - c - 1.2f * s, y0 + 3 * s),
                             ImVec2(x1 - 3 * s, y0 + c + 1.2f * s), ImVec2(x1 - 3 * s, y1)};
    dl->AddPolyline(inner, 6, Col(150, 150, 144, isSelected ? 120 : 55), 0, 0.7f * s);
    if (isSelected) {
      const float mx = (x0 + x1) / 2;
      const ImVec2 d[4] = {ImVec2(mx, y0 - 4 * s), ImVec2(mx + 4 * s, y0), ImVec2(mx, y0 + 4 * s),
                           ImVec2(mx - 4 * s, y0)};
      dl->AddConvexPolyFilled(d, 4, Col(184, 144, 78, 255));
    }
    std::string caption = Caption(labels[i]);
    ImVec2 ts = CaptionSize(ImGui::GetFont(), ImGui::GetFontSize(), caption);
    ImU32 colour = isSelected ? ImGui::GetColorU32(ThemeBrightAccent)
                   : hovered  ? ImGui::GetColorU32(ThemeText)
                              : Col(200, 186, 160, 255);
    dl->AddText(ImVec2(std::floor(x0 + (tw - ts.x) / 2), std::floor(y0 + (y1 - y0 - ts.y) / 2)), colour,
                caption.c_str());
  }
  // The base line is left open under the selected tab, so that the tab joins the page below;
  // without a selected tab it runs the full width.
  const ImU32 base = Col(185, 145, 78, static_cast<int>(0.55f * 255));
  const float rowRight = p.x + avail;
  if (selectedLeft > p.x) dl->AddLine(ImVec2(p.x, y1), ImVec2(selectedLeft, y1), base, 1.2f * s);
  if (selectedRight >= 0 && rowRight > selectedRight) dl->AddLine(ImVec2(selectedRight, y1), ImVec2(rowRight, y1), base, 1.2f * s);
  if (selectedLeft < 0) dl->AddLine(ImVec2(p.x, y1), ImVec2(rowRight, y1), base, 1.2f * s);
  // The library uses this spacing between its tabs, so it has to equal the gap g used above, or
  // the clickable tabs drift away from the painted ones.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(8 * s, ImGui::GetStyle().ItemInnerSpacing.y));
  ImGui::PushStyleVar(ImGuiStyleVar_TabBarBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_TabBarOverlineSize, 0.0f);
  for (ImGuiCol col : {ImGuiCol_Tab, ImGuiCol_TabHovered, ImGuiCol_TabSelected, ImGuiCol_TabSelectedOverline,
                       ImGuiCol_TabDimmed, ImGuiCol_TabDimmedSelected, ImGuiCol_TabDimmedSelectedOverline})
    ImGui::PushStyleColor(col, ImVec4(0, 0, 0, 0));
  return tw;
}

// The counts match the seven colours and three style variables pushed by DrawTabBar; change both
// functions together.
void PopTabBarStyle() {
  ImGui::PopStyleColor(7);
  ImGui::PopStyleVar(3);
}

// `fine` takes precedence over `warning`, and with neither the dot is red. The group turns dot and
// text into one item, so the tooltip shows over both.
void StatusLine(bool fine, bool warning, const char* text, const char* tooltip) {
  const float s = g_drawScale;
  ImGui::BeginGroup();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ImVec4& dot = fine ? StatusGreen : (warning ? StatusOrange : StatusRed);
  ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(p.x + 5 * s, p.y + 0.55f * ImGui::GetTextLineHeight()), 4 * s,
                                              ImGui::GetColorU32(dot));
  ImGui::SetCursorScreenPos(ImVec2(p.x + 15 * s, p.y));
  ImGui::TextUnformatted(text);
  ImGui::EndGroup();
  if (tooltip && *tooltip && ImGui::IsItemHovered(ImGuiHoveredFlags_DelayShort)) HelpTooltip(tooltip);
}

void SetStatusMessage(LauncherState& state, const std::string& text, bool isError) {
  // Messages often name a file or folder, which the drawing hook leaves whole: their words are
  // translated here.
  state.statusText = TranslateAroundPaths(text);
  state.statusIsError = isError;
  // GetTime needs a GUI context, so a message set before there is one gets time 0.
  state.statusTime = ImGui::GetCurrentContext() ? ImGui::GetTime() : 0.0;
}

// The number of vertices drawn so far. Take it before the content that may fade and pass it to
// FadeScrolledTop in the same window, as a child window has a draw list of its own.
int ScrollFadeMark() { return ImGui::GetWindowDrawList()->VtxBuffer.Size; }

void FadeScrolledTop(int mark) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // An unscrolled page has nothing hidden above it, so its first lines stay fully opaque.
  if (window->Scroll.y <= 0) return;
  ImDrawList* dl = window->DrawList;
  const float top = window->InnerClipRect.Min.y;
  const float band = 1.5f * ImGui::GetTextLineHeightWithSpacing();
  for (int i = mark; i < dl->VtxBuffer.Size; ++i) {
    ImDrawVert& v = dl->VtxBuffer[i];
    // 0 at the window's upper edge and 1 at the band's end. With a band of 36 pixels, a vertex 18
    // below the edge gets 0.5 and alpha 200 becomes 100; those above the edge become fully
    // transparent.
    const float f = (v.pos.y - top) / band;
    if (f >= 1) continue;
    const ImU32 alpha = (v.col & IM_COL32_A_MASK) >> IM_COL32_A_SHIFT;
    const ImU32 faded = static_cast<ImU32>(alpha * std::max(f, 0.0f));
    v.col = (v.col & ~IM_COL32_A_MASK) | (faded << IM_COL32_A_SHIFT);
  }
}

// Key repeat is off, so holding the key goes back one step only.
bool BackPressed() {
  return ImGui::IsKeyPressed(ImGuiKey_Escape, false) || ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false);
}

// Returns 1 for the next tab, -1 for the previous one and 0 for none; both buttons in the same
// frame cancel out. It stays silent while a binding is being captured, since the shoulder button
// may be the one to bind, and while a popup is open or an item is active.
int ShoulderTabStep(const LauncherState& state) {
  if (!(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableGamepad) || ImGui::IsAnyItemActive() ||
      state.padCapture >= 0 || state.keyCapture >= 0 || !NoPopupOpen())
    return 0;
  int r = ImGui::IsKeyPressed(ImGuiKey_GamepadR1, false) ? 1 : 0;
  int l = ImGui::IsKeyPressed(ImGuiKey_GamepadL1, false) ? 1 : 0;
  if (r != l) g_tabFocusCountdown = 2;
  return r - l;
}

// Call it right after submitting the item that should receive the focus, because it takes whatever
// item came last. After a switch the first call returns 1 and does nothing else; the second moves
// the focus. Called once a frame, this gives the new page one frame to appear.
int FocusAfterTabSwitch() {
  if (g_tabFocusCountdown <= 0) return g_tabFocusCountdown;
  if (--g_tabFocusCountdown == 0) {
    ImGuiContext& g = *GImGui;
    ImGui::SetFocusID(g.LastItemData.ID, g.CurrentWindow);
    // Without this the focus would move unseen, and the focus frames and row help that depend on
    // the visible cursor wouldn't show.
    ImGui::SetNavCursorVisible(true);
  }
  return g_tabFocusCountdown;
}

// Returns what vsnprintf returns, the length of the full text and not of what fitted: "abcdef"
// into 4 bytes leaves "abc" and returns 6. A result of `size` or more means the text was cut, a
// negative one that formatting failed.
int FormatText(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, size, format, args);
  va_end(args);
  // The test keeps size - 1 from wrapping round when the size is 0.
  if (size > 0) buffer[size - 1] = '\0';
  return n;
}

// Returns how many fields were read; 5 means a complete line, and the fields after the first
// failure are left untouched. `when` needs room for 24 bytes and `levelId` for 64, terminators
// included. The first field runs up to the bar and keeps its trailing blank: "run one | cave | 95
// | 7 | 1" gives "run one " and "cave".
int ScanRecordLine(const char* line, char* when, char* levelId, long* seconds, unsigned long long* enemies,
                   int* fate) {
  // The C99 scanner: the system's older one does not read "%llu" on every Windows.
  return __mingw_sscanf(line, "%23[^|]| %63[^ |] | %ld | %llu | %d", when, levelId, seconds, enemies, fate);
}

std::wstring Utf8ToWide(const std::string& text) { return TextToWide(text, CP_UTF8); }
