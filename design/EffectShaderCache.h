// Qt's graphical effects (the cards' shadows, the sidebar's glow) build their blur shaders while
// the window runs and keep each in a file of the user's cache folder, which every later start
// reads again without looking inside. A file the disk refused (left empty, or cut where the disk
// filled) then fails to load on every start, and each effect built on it is drawn flat for good.
// Such files are taken away before the first effect is made, so that the effects build them again.
#pragma once

#include <QByteArray>
#include <QString>

namespace kestrova::design::EffectShaderCache {

// The folder the effects keep their shaders in.
QString folder();

// Whether `bytes` is a whole shader file as the effects write one: Qt's compressed form (the
// length, then one zlib stream to its end) giving back that many bytes.
bool whole(const QByteArray& bytes);

// Takes away the shader files in `folder` that are not whole; returns how many it took.
int mend(const QString& folder);

} // namespace kestrova::design::EffectShaderCache
