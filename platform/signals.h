#pragma once
// Termination requests (SIGINT, SIGTERM) taken synchronously by one waiting thread.
namespace platform {

// Blocks the termination signals in the calling thread (and every thread it starts later) and
// ignores SIGPIPE, so that a closed peer shows as a failed write. Call before starting threads.
void BlockTerminationSignals();
// Waits until a termination signal arrives; returns its number.
int WaitForTerminationSignal();
// Whether WaitForTerminationSignal has taken a signal in this process.
bool TerminationRequested();
// Sends this process SIGTERM, so that the thread waiting for termination takes it.
void RequestTermination();

}  // namespace platform
