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
// Told the text to show when nothing could show the item.
using Unavailable = std::function<void(const QString& message)>;

// "No file manager is available to show " and the path as the screens show it.
QString unavailableText(const QString& shownPath);

// Main thread; returns at once. The fallback runs when the bus call fails or no bus exists; when
// that fails too, `unavailable` is told so, naming the item by `shownPath` (its home folder as "~").
void showItem(const QString& path, const QString& shownPath, Unavailable unavailable);
void showItem(const QString& path, const QString& shownPath, FolderOpener openFolder,
              Unavailable unavailable);
// The folder the fallback opens: the parent of `path`.
QUrl parentFolder(const QString& path);

} // namespace kestrova::app::Reveal
