// The database folder's lock (AppDatabase::lockFileName) as the process's open databases stand: held
// from the first open on, and let go at the program's end once every database on disk is closed.
#pragma once

namespace kestrova::DatabaseFolder {

// A database on disk of this process was opened or closed (AppDatabase tells).
void opened();
void closed();

// For the program's end: lets go of the folder's lock as soon as no database on disk is open in
// this process any more (the last one closed, its log written back): now where none is, else at the
// close of the last one, whichever thread closes it. A start waiting for the folder then opens it
// while this program still says it is closing. True where it let go now.
bool letGoOnceClosed();

} // namespace kestrova::DatabaseFolder
