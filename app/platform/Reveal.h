// Shows a file in the user's file manager, selected in its folder: the freedesktop FileManager1
// ShowItems call on the session bus, and, where no file manager answers it, the containing folder
// opened. The file itself is never opened.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace kestrova::app::Reveal {

// What happens when the file manager cannot be asked; replaceable in tests.
using FolderOpener = std::function<bool(const QUrl& folder)>;

// Main thread; returns at once. The fallback runs when the bus call fails or no bus exists.
void showItem(const QString& path);
void showItem(const QString& path, FolderOpener openFolder);
// The folder the fallback opens: the parent of `path`.
QUrl parentFolder(const QString& path);

} // namespace kestrova::app::Reveal
