"""The termination signals (SIGTERM, SIGHUP, SIGINT): they end the worker by raising Terminated,
but never while a command is being started, where the end would leave the new command running
unknown to anyone."""
try:
    import _signal as signal  # without the enum wrappers, which would cost every start their imports
except ImportError:
    import signal

from zsaw_channel import WorkerEnd

_NUMBERS = (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)
_holding = False
_held = None


class Terminated(WorkerEnd):
    """A signal asked the worker to end."""

    def __init__(self, number):
        super().__init__(number)
        self.number = number


def install_handlers():
    for number in _NUMBERS:
        signal.signal(number, _on_signal)


def _on_signal(number, frame):
    global _held
    if _holding:
        # The handlers stay: a command started now must not inherit ignored signals.
        _held = number
        return
    _end(number)


def _end(number):
    for other in _NUMBERS:
        signal.signal(other, signal.SIG_IGN)  # the clean-up itself is not interrupted again
    raise Terminated(number)


class held:
    """Inside the block a termination signal only takes note; it ends the worker (Terminated) as
    the block ends, whatever the block did."""

    def __enter__(self):
        global _holding
        _holding = True

    def __exit__(self, *failure):
        global _holding
        _holding = False
        if _held is not None:
            _end(_held)
