"""Errors the command reports as one line and exit status 2."""


class UsageError(Exception):
    """A problem with the user's input, shown as one line and status 2."""
