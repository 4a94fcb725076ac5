// How the main program ends once its event loop has returned (a quit from the menu, the tray or
// the keyboard, or the end of the session): within seconds, whatever the helper is doing.
#pragma once

#include <chrono>

namespace kestrova::app {

class AppStore;
class JobPool;

// Main thread, after the event loop. The name on the session bus goes first, so a start meanwhile
// waits for the database folder rather than on a program that no longer answers, knowing it waits
// for this session's program to finish its close; the windows go at once, so none stands frozen
// while the jobs wind down; the helper is hung up on as at a call's time-out (it ends a task with
// everything the task started and stops a removal between two files); then the jobs are stopped and
// let write what they did, measured on disk, while the state they report to still exists. What
// they could not store is left to the next start, which sets interrupted runs right. Then a
// preference the disk refused is written if the disk now has room, waited for at most
// `preferencesWaitAtMost`. A write still going after `writesWaitAtMost` waits in the kernel for a
// disk another program keeps full, and may wait minutes: false then, and the process is to end at
// once (endNow), as a kill would end it. Everything the write was storing waits in the runs'
// journals, already on the disk.
bool endProgram(AppStore& store, JobPool& jobs);
inline constexpr std::chrono::seconds writesWaitAtMost{3};
inline constexpr std::chrono::milliseconds preferencesWaitAtMost{2000};

// Ends the process with `status` without waiting for anything more: no thread is joined and
// nothing is closed, so a write the kernel holds keeps nothing waiting.
[[noreturn]] void endNow(int status);

// Main thread, once the state is gone, before the process ends: the database folder is let go as
// soon as the database is closed (now, or when whatever still holds it lets it go) while the
// program still holds its closing name on the bus, which goes only as the process ends. A start
// waiting for the folder then finds it free, or held and the name there, never held by this
// session's program with the name gone: that would read as the program open in another session.
void letGoOfTheFolder();

} // namespace kestrova::app
