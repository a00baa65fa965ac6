# The benchmark folders, made from what the machine has (source it):
#   make_folder KIND DIR   KIND: windows (Wine's x64 PE DLLs by name, up to 256 MiB),
#                          libraries (256 MiB of shared libraries and programs from /usr/lib and
#                          /usr/bin), small (the first 20,000 files under 16 KiB from /usr/share)
#   folder_title KIND      its name in a report

# Copies files of the roots into dir in sorted order until the count or byte budget is reached;
# names Windows cannot hold, or that collide without case, are not what this measures.
copy_files() {
  python3 - "$@" <<'PY'
import os, re, shutil, stat, sys
dest, kind, limit = sys.argv[1], sys.argv[2], int(sys.argv[3])
roots = sys.argv[4:]
bad = re.compile(r'[<>:"|?*\\\x00-\x1f]|[. ]$')
seen, count, total = set(), 0, 0
def wanted(path, st):
    if kind == "libraries":
        return st.st_size > 4096 and (".so" in os.path.basename(path) or st.st_mode & stat.S_IXUSR)
    return st.st_size < 16384
for root in roots:
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, "/")
            try:
                st = os.lstat(path)
            except OSError:
                continue
            if not stat.S_ISREG(st.st_mode) or not wanted(path, st):
                continue
            if any(bad.search(part) for part in rel.split("/")) or rel.lower() in seen:
                continue
            if kind == "libraries" and total + st.st_size > limit:
                continue
            os.makedirs(os.path.join(dest, os.path.dirname(rel)), exist_ok=True)
            try:
                shutil.copyfile(path, os.path.join(dest, rel))
            except OSError:
                continue
            seen.add(rel.lower())
            count, total = count + 1, total + st.st_size
            if (kind == "small" and count >= limit) or (kind == "libraries" and total >= limit - 65536):
                sys.exit(0)
PY
}
make_libraries() { copy_files "$1" libraries $((256 << 20)) /usr/lib /usr/bin; }
make_small_files() { copy_files "$1" small 20000 /usr/share; }

# Wine's PE DLLs (*.dll, starting "MZ") by name, each taken while the total stays within 256 MiB:
# 268 files here. Largest first would take 45, most of them DWARF (Wine's biggest DLLs carry
# their debug information), which is no folder of Windows binaries anyone ships.
make_windows_binaries() {
  python3 - "$1" <<'PY'
import os, shutil, sys
src, dest, limit = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows", sys.argv[1], 256 << 20
os.makedirs(dest, exist_ok=True)
total = 0
for name in sorted(os.listdir(src)):
    path = os.path.join(src, name)
    if not name.endswith(".dll") or not os.path.isfile(path) or os.path.islink(path):
        continue
    with open(path, "rb") as f:
        if f.read(2) != b"MZ":
            continue
    size = os.path.getsize(path)
    if total + size <= limit:
        shutil.copyfile(path, os.path.join(dest, name))
        total += size
PY
}

make_folder() {
  case $1 in
    windows) [[ -d /usr/lib/x86_64-linux-gnu/wine/x86_64-windows ]] || { echo "wine64 is missing" >&2; return 1; }
             make_windows_binaries "$2" ;;
    libraries) make_libraries "$2" ;;
    small) make_small_files "$2" ;;
    *) echo "make_folder: no folder $1" >&2; return 2 ;;
  esac
}

folder_title() {
  case $1 in
    windows) echo "Windows binaries" ;;
    libraries) echo "libraries" ;;
    small) echo "small files" ;;
  esac
}
