// The database folder's lock (AppDatabase::lockFileName) as the process's open databases stand: held
// from the first open on, and let go at the program's end once every database on disk is closed.
#pragma once

namespace kestrova::DatabaseFolder {

// A database on disk of this process was opened or closed (AppDatabase tells).
void opened();
void closed();

// For the program's end: lets go of the folder's lock once no database on disk is open in this
// process any more (the last one closed, its log written back), so a start waiting for the folder
// opens it while this program still says it is closing. True where it did; while one is open the
// lock stays, to the end of the process.
bool letGo();

} // namespace kestrova::DatabaseFolder
