"""Unpacking the zip archives the services send, after every entry has been checked.

An entry is refused when its name is absolute, has a drive letter, climbs out with "..", or is a link; the
whole archive is refused when it holds too many entries or unpacks to too many bytes. Nothing is written
until every entry passed, and a failure midway removes what was written.
"""
import os
import shutil
import stat
import zipfile

MAX_ENTRIES = 10000
MAX_TOTAL_BYTES = 4 * 1024 * 1024 * 1024


class ArchiveError(Exception):
    pass


def entry_parts(name):
    text = name.replace("\\", "/")
    if text.startswith("/") or (len(text) >= 2 and text[1] == ":"):
        raise ArchiveError("archive entry has an absolute path: %s" % name)
    parts = [part for part in text.split("/") if part not in ("", ".")]
    if any(part == ".." for part in parts):
        raise ArchiveError("archive entry leaves the folder: %s" % name)
    if any(":" in part or "\0" in part for part in parts):
        raise ArchiveError("archive entry has a name that is not a plain path: %s" % name)
    return parts


def _is_link(info):
    mode = info.external_attr >> 16
    return stat.S_ISLNK(mode)


def check_entries(infos, max_entries=MAX_ENTRIES, max_total_bytes=MAX_TOTAL_BYTES):
    """The plan: [(info, relative parts)], or ArchiveError for the first entry that may not be unpacked."""
    if len(infos) > max_entries:
        raise ArchiveError("archive has %d entries, more than the %d allowed" % (len(infos), max_entries))
    total = 0
    plan = []
    seen = set()
    for info in infos:
        if _is_link(info):
            raise ArchiveError("archive entry is a link: %s" % info.filename)
        parts = entry_parts(info.filename)
        if not parts:
            continue
        # Letter case is ignored: on Windows "A.png" and "a.png" are one file.
        key = "/".join(parts).lower()
        if key in seen and not info.is_dir():
            raise ArchiveError("archive holds the same file twice: %s" % info.filename)
        seen.add(key)
        total += info.file_size
        if total > max_total_bytes:
            raise ArchiveError("archive unpacks to more than %d bytes" % max_total_bytes)
        plan.append((info, parts))
    return plan


def extract_zip(zip_path, dest_dir, max_entries=MAX_ENTRIES, max_total_bytes=MAX_TOTAL_BYTES):
    """Unpacks zip_path into the new folder dest_dir; returns the files written (absolute paths)."""
    try:
        archive = zipfile.ZipFile(zip_path)
    except (zipfile.BadZipFile, OSError) as error:
        raise ArchiveError("not a zip archive: %s" % error)
    with archive:
        plan = check_entries(archive.infolist(), max_entries, max_total_bytes)
        os.makedirs(dest_dir, exist_ok=False)
        root = os.path.realpath(dest_dir)
        written = []
        total = 0
        try:
            for info, parts in plan:
                target = os.path.join(root, *parts)
                if info.is_dir():
                    os.makedirs(target, exist_ok=True)
                    continue
                os.makedirs(os.path.dirname(target), exist_ok=True)
                # A folder made above may not be a link by now, but check the final place all the same.
                if os.path.commonpath([root, os.path.realpath(os.path.dirname(target))]) != root:
                    raise ArchiveError("archive entry leaves the folder: %s" % info.filename)
                # The sizes in the directory may lie: count what really comes out.
                entry_bytes = 0
                with archive.open(info) as source, open(target, "xb") as handle:
                    while True:
                        chunk = source.read(1024 * 1024)
                        if not chunk:
                            break
                        entry_bytes += len(chunk)
                        total += len(chunk)
                        if entry_bytes > info.file_size or total > max_total_bytes:
                            raise ArchiveError("archive entry unpacks to more bytes than it declares: %s" % info.filename)
                        handle.write(chunk)
                written.append(target)
        except FileExistsError:
            shutil.rmtree(dest_dir, ignore_errors=True)
            raise ArchiveError("archive holds the same file twice: %s" % info.filename)
        except (ArchiveError, zipfile.BadZipFile, OSError, RuntimeError) as error:
            shutil.rmtree(dest_dir, ignore_errors=True)
            if isinstance(error, ArchiveError):
                raise
            raise ArchiveError("archive could not be unpacked: %s" % error)
        return written
