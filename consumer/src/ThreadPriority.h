// Raising the calling thread's scheduling priority.
#pragma once

// Asks for the highest thread priority for the calling thread: a nice value 10 below the process's.
// Where the system refuses, the thread keeps running at normal priority.
void RaiseCurrentThreadPriority();
