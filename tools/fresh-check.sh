#!/usr/bin/env bash
# Proves the README's set-up on a clean system: the committed tree (HEAD) is cloned into a minimal
# Debian 12 root and the test command runs there, as root, with an empty dependency cache and
# nothing of this machine's installed packages. Prints the time the test command took.
#   tools/fresh-check.sh                 a new root from the cached base, then bash tools/test.sh
#   tools/fresh-check.sh --in-root CMD   runs CMD (bash) in the root the last check left, in the clone
# Needs root and the network to Debian's mirror. Everything lives in $LANTHORN_FRESH
# (~/.cache/lanthorn-fresh): base.tar (the minimal root, made once with mmdebstrap), debs/ (the
# packages apt downloaded, kept for the next check) and run/ (the last check's root, kept for a look
# until the next check starts).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

FRESH=${LANTHORN_FRESH:-${XDG_CACHE_HOME:-$HOME/.cache}/lanthorn-fresh}
RUN=$FRESH/run
CLONE=/work/lanthorn  # inside the root
MIRROR=http://deb.debian.org/debian

# --- inside the private mount and process namespaces ------------------------------------------
# Every mount made here is gone with the namespace, and so is every process left running (Xvfb,
# wineserver); the trap unmounts in order all the same.
if [ "${1:-}" = --inside ]; then
  shift
  display=$1 cmd=$2
  mounts=()
  unmount_all() {
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" 2>/dev/null || true; done
  }
  trap unmount_all EXIT
  mnt() { # mount arguments..., target last
    mount "$@"
    mounts+=("${!#}")
  }
  mount --make-rprivate /
  mnt -t proc -o nosuid,nodev,noexec proc "$RUN/root/proc"
  # /dev: a few device nodes of the machine, the root's own pty and shared-memory folders.
  mnt -t tmpfs -o nosuid,mode=755 dev "$RUN/root/dev"
  for n in null zero full random urandom tty; do
    touch "$RUN/root/dev/$n"
    mnt --bind "/dev/$n" "$RUN/root/dev/$n"
  done
  mkdir -p "$RUN/root/dev/pts" "$RUN/root/dev/shm"
  mnt -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$RUN/root/dev/pts"
  ln -s pts/ptmx "$RUN/root/dev/ptmx"
  ln -s /proc/self/fd "$RUN/root/dev/fd"
  mnt -t tmpfs -o nosuid,nodev,mode=1777 shm "$RUN/root/dev/shm"
  # apt's downloads are kept between checks; what it installs is not.
  mnt --bind "$FRESH/debs" "$RUN/root/var/cache/apt/archives"
  cp -L /etc/resolv.conf "$RUN/root/etc/resolv.conf"
  # Certificate authorities this machine trusts besides Debian's (a network that inspects HTTPS
  # signs with its own): npm in the root trusts them too.
  ca=()
  if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
    cat /usr/local/share/ca-certificates/*.crt >"$RUN/root/etc/machine-ca.pem"
    ca=(NODE_EXTRA_CA_CERTS=/etc/machine-ca.pem)
  fi
  chroot "$RUN/root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root TERM=dumb LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "${ca[@]}" \
    LANTHORN_XVFB="$display" JOBS="${JOBS:-4}" TEST_JOBS="${TEST_JOBS:-3}" \
    /bin/bash -c "cd $CLONE && $cmd"
  exit
fi

# --- on the machine ---------------------------------------------------------------------------
[ "$(id -u)" = 0 ] || die "the fresh check needs root (chroot and mounts)"
in_root=""
if [ "${1:-}" = --in-root ]; then
  [ $# -eq 2 ] || die "usage: tools/fresh-check.sh [--in-root COMMAND]"
  in_root=$2
elif [ $# -gt 0 ]; then
  die "usage: tools/fresh-check.sh [--in-root COMMAND]"
fi

mkdir -p "$FRESH/debs"
exec 7>"$FRESH/lock"
flock -n 7 || die "another fresh check is running ($FRESH/lock)"

# Mounts under run/ left by an older check that was killed before its namespace ended.
stale_mounts() { awk -v r="$RUN/" 'index($5, r) == 1 { print $5 }' /proc/self/mountinfo | sort -r; }
for m in $(stale_mounts); do
  log "unmounting the stale $m"
  umount -l "$m" || die "could not unmount $m"
done
[ -z "$(stale_mounts)" ] || die "mounts remain under $RUN"

make_base() {
  [ -f "$FRESH/base.tar" ] && return
  command -v mmdebstrap >/dev/null || {
    log "installing mmdebstrap"
    apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q mmdebstrap >/dev/null \
      || die "could not install mmdebstrap"
  }
  log "making the minimal Debian 12 root (once): $FRESH/base.tar"
  rm -f "$FRESH/base.tar.tmp"
  mmdebstrap --variant=minbase --format=tar bookworm "$FRESH/base.tar.tmp" \
    "deb $MIRROR bookworm main" "deb $MIRROR bookworm-updates main" \
    "deb http://deb.debian.org/debian-security bookworm-security main" >"$FRESH/mmdebstrap.log" 2>&1 \
    || { tail -n 20 "$FRESH/mmdebstrap.log" >&2; die "mmdebstrap failed (see $FRESH/mmdebstrap.log)"; }
  mv "$FRESH/base.tar.tmp" "$FRESH/base.tar"
}

# A free display number: Xvfb's abstract socket is shared with the machine (the root keeps its
# network for apt), so the root's display must be one nobody here uses, and so must the others the
# test command makes from it (N+1 for the x86 suite, and the window tests' N*10+k, tools/test.sh).
free_display() {
  local n d
  for n in $(seq 140 2 198); do
    for d in "$n" $((n + 1)) $(seq $((n * 10 + 1)) $((n * 10 + 19))); do
      [ -e "/tmp/.X$d-lock" ] && continue 2
      grep -q "@/tmp/.X11-unix/X$d\$" /proc/net/unix && continue 2
    done
    echo "$n"
    return
  done
  die "no free display number in 140...199"
}

enter() { # command: run in the root's clone, in namespaces of its own
  unshare --mount --pid --fork --kill-child -- bash "$ROOT/tools/fresh-check.sh" --inside "$(free_display)" "$1"
}

if [ -n "$in_root" ]; then
  [ -f "$RUN/.ready" ] || die "no root of an earlier check in $RUN"
  enter "$in_root"
  exit
fi

make_base
log "a new root in $RUN"
# --one-file-system: nothing below a mount point that might remain is ever deleted.
rm -rf --one-file-system "$RUN"
[ ! -e "$RUN" ] || die "could not remove $RUN"
mkdir -p "$RUN/root"
tar -xf "$FRESH/base.tar" -C "$RUN/root" || die "could not unpack $FRESH/base.tar"
chmod 1777 "$RUN/root/tmp"
# The host table every installed system has (the installer writes it; a minimal root has none), so
# "localhost" is found as on the user's machine.
[ -e "$RUN/root/etc/hosts" ] || printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$RUN/root/etc/hosts"
# The root reaches the mirror as this machine does: where the machine's apt takes Release files past
# their Valid-Until (a mirror of snapshots), the root's does too. Besides the machine's own
# certificate authorities (below), no other setting is taken over.
apt-config dump Acquire::Check-Valid-Until >"$RUN/root/etc/apt/apt.conf.d/90machine-mirror"
# No service starts while packages are installed in the root.
printf '#!/bin/sh\nexit 101\n' >"$RUN/root/usr/sbin/policy-rc.d" && chmod 755 "$RUN/root/usr/sbin/policy-rc.d"

head=$(git -C "$ROOT" rev-parse HEAD)
[ -z "$(git -C "$ROOT" status --porcelain --untracked-files=no)" ] \
  || log "note: changes that are not committed are not part of the check"
mkdir -p "$RUN/root$(dirname "$CLONE")"
git clone -q --no-local --no-checkout "$ROOT" "$RUN/root$CLONE" && git -C "$RUN/root$CLONE" checkout -q --detach "$head" \
  || die "could not clone $ROOT"
touch "$RUN/.ready"

log "running the test command in the root (commit ${head:0:10})"
start=$(date +%s)
rc=0
enter "bash tools/test.sh" || rc=$?
took=$(( $(date +%s) - start ))
printf '[%s] fresh check: the test command %s in %d min %02d s\n' "$(date +%H:%M:%S)" \
  "$([ $rc = 0 ] && echo passed || echo "FAILED (exit code $rc)")" $((took / 60)) $((took % 60)) >&2
exit $rc
