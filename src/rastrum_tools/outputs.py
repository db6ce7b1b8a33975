"""Writing the command's files: every path checked before the first is
written, each file formed in memory and written whole or not at all."""

import io
import os
import stat

from .errors import UsageError


def check_paths(paths):
    """Refuses, before anything is written, output paths that cannot be
    written: the same path twice, a directory, a missing or read-only folder."""
    seen = {}
    for option, path in paths:
        if path == "":
            raise UsageError(f"{option} needs a file name")
        key = os.path.realpath(path)
        if key in seen:
            raise UsageError(f"{seen[key]} and {option} name the same file: {path}")
        seen[key] = option
        if os.path.isdir(path):
            raise UsageError(f"{option} {path} is a directory")
        folder = os.path.dirname(path) or "."
        if not os.path.isdir(folder):
            raise UsageError(f"{option} {path}: no such directory {folder}")
        target = path if os.path.exists(path) else folder
        if not os.access(target, os.W_OK):
            raise UsageError(f"{option} {path}: permission denied")


def write_all(files):
    """Writes every (path, data): devices and pipes first, where a failure
    shows only when writing, so that it comes before any file is replaced."""
    def is_special(path):
        return os.path.exists(path) and not os.path.isfile(path)
    for path, data in sorted(files.items(), key=lambda item: not is_special(item[0])):
        write_whole(path, data)


def write_whole(path, data):
    """Writes `data` to `path`: a regular file through a temporary file in the
    same folder renamed over it, so that it is whole or untouched; a device or
    pipe (such as /dev/null) directly."""
    try:
        existing = os.stat(path)
    except FileNotFoundError:
        existing = None
    try:
        if existing is not None and not stat.S_ISREG(existing.st_mode):
            with open(path, "wb") as stream:
                stream.write(data)
            return
        folder, name = os.path.split(os.path.abspath(path))
        temporary = os.path.join(folder, f".{name}.{os.getpid()}.tmp")
        try:
            descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
            with os.fdopen(descriptor, "wb") as stream:
                stream.write(data)
            if existing is not None:
                os.chmod(temporary, stat.S_IMODE(existing.st_mode))
            os.replace(temporary, path)
        except BaseException:
            if os.path.lexists(temporary):
                os.unlink(temporary)
            raise
    except OSError as error:
        raise UsageError(f"could not write {path}: {error.strerror or error}") from None


def png_of_picture(picture):
    """PNG bytes of a rows x columns x 3 array of bytes."""
    from PIL import Image

    image = io.BytesIO()
    Image.fromarray(picture).save(image, format="PNG")
    return image.getvalue()


def png_of_figure(figure):
    """PNG bytes of a matplotlib figure, which is closed."""
    from matplotlib import pyplot

    image = io.BytesIO()
    figure.savefig(image, format="png")
    pyplot.close(figure)
    return image.getvalue()
