// Confining client paths to the recording volumes.
#include "clientpaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstring>

namespace {

// Splits on either separator, dropping empty and "." components; false when
// a ".." component appears.
bool splitComponents(const QString &path, QStringList *components)
{
    // Backslashes become slashes so both separators split the same way. For example, "a\b/./c"
    // yields ["a", "b", "c"].
    QString unified = path;
    unified.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Skipping empty parts absorbs doubled, leading and trailing separators, so "//a//" gives just
    // ["a"].
    const QStringList parts = unified.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    components->clear();
    for (const QString &part : parts) {
        // Any ".." refuses the whole path instead of being resolved. Even "a/../b", which would
        // end inside, is refused.
        if (part == QLatin1String(".."))
            return false;
        if (part == QLatin1String("."))
            continue;
        components->append(part);
    }
    return true;
}

bool hasDriveLetter(const QString &path)
{
    // The second character must be ':' and the first an ASCII letter. isLetter alone would also
    // accept non-ASCII letters, so "C:x" qualifies but a Greek letter before ':' does not.
    return path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter()
           && path.at(0).unicode() < 128;
}

bool isInside(const QString &path, const QString &root)
{
    // The root is compared with a trailing '/' so that "/data/vol10" is not counted as inside
    // "/data/vol1". A root of "/" contains every path.
    return path == root || path.startsWith(root + QLatin1Char('/')) || root == QLatin1String("/");
}

// The canonical form of the deepest existing ancestor of `absolute`, with the
// rest appended: what the path really names once links are followed.
QString realPath(const QString &absolute)
{
    // Trailing components are peeled off until an existing ancestor is found. For example, with
    // only "/vol/a" existing, "/vol/a/b/c" gives rest "/b/c" and the result is canonical("/vol/a")
    // + "/b/c".
    QString existing = absolute;
    QString rest;
    while (!existing.isEmpty()) {
        const QFileInfo info(existing);
        // exists() follows links, so a dangling link reports false there. The isSymLink test still
        // stops at it, and the empty canonical form then refuses it.
        if (info.exists() || info.isSymLink()) {
            const QString canonical = info.canonicalFilePath();
            if (canonical.isEmpty())  // a dangling link: where it points is unknown
                return QString();
            return rest.isEmpty() ? canonical : canonical + rest;
        }
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        // When no component up to the top level exists, nothing can be resolved and the text is
        // returned unchanged.
        if (slash <= 0)
            return absolute;
        rest = existing.mid(slash) + rest;
        existing.truncate(slash);
    }
    return absolute;
}

}  // namespace

const RecordingVolume *findVolume(const RecordingVolumes &volumes, QChar letter)
{
    // Both letters are upper-cased, so 'd' finds volume D. With duplicate letters the first entry
    // wins.
    for (const RecordingVolume &v : volumes)
        if (v.letter.toUpper() == letter.toUpper())
            return &v;
    return nullptr;
}

bool staysInsideVolume(const QString &absolute, const RecordingVolume &volume)
{
    // The volume folder is canonicalised too, so a folder reached through a link is compared in
    // its real form. A missing folder gives an empty root, which refuses every path.
    const QString root = QFileInfo(volume.folder).canonicalFilePath();
    if (root.isEmpty())
        return false;
    const QString real = realPath(absolute);
    return !real.isEmpty() && isInside(real, root);
}

namespace {

// Where a client path lands before links are followed: its volume and
// absolute form, or why it is refused.
struct Placement {
    // A null volume marks a refusal; reason is filled only in that case.
    const RecordingVolume *volume = nullptr;
    QString absolute;
    QString reason;
};

Placement refused(const QString &reason)
{
    Placement p;
    p.reason = reason;
    return p;
}

Placement inVolume(const RecordingVolume &volume, const QStringList &components)
{
    Placement p;
    p.volume = &volume;
    // With no components the result is the volume folder itself. cleanPath collapses any doubled
    // '/' at the join.
    p.absolute =
        QDir::cleanPath(volume.folder + QLatin1Char('/') + components.join(QLatin1Char('/')));
    return p;
}

// "L:\..." names volume L.
Placement placeByLetter(const QString &path, const RecordingVolumes &volumes)
{
    // at(0) is in range because hasDriveLetter already required two characters.
    const RecordingVolume *volume = findVolume(volumes, path.at(0));
    if (!volume)
        return refused(QStringLiteral("unknown volume %1:").arg(path.at(0).toUpper()));
    QStringList components;
    // Dropping "L:" makes "L:foo" and "L:\foo" land in the same place under the volume folder.
    if (!splitComponents(path.mid(2), &components))
        return refused(QStringLiteral("\"..\" in path"));
    return inVolume(*volume, components);
}

// Any other absolute path must lie inside a volume.
Placement placeAbsolute(const QString &path, const RecordingVolumes &volumes)
{
    QStringList components;
    if (!splitComponents(path, &components))
        return refused(QStringLiteral("\"..\" in path"));
    Placement p;
    // The path is rebuilt with one leading '/', so a path starting with '\' compares like one
    // starting with '/'.
    p.absolute = QLatin1Char('/') + components.join(QLatin1Char('/'));
    // The first volume whose cleaned folder contains the path is taken, so table order decides
    // between nested volumes.
    for (const RecordingVolume &v : volumes) {
        if (isInside(p.absolute, QDir::cleanPath(v.folder))) {
            p.volume = &v;
            return p;
        }
    }
    return refused(QStringLiteral("outside every recording volume"));
}

// A relative path lies in the first volume.
Placement placeRelative(const QString &path, const RecordingVolumes &volumes)
{
    QStringList components;
    if (!splitComponents(path, &components))
        return refused(QStringLiteral("\"..\" in path"));
    // first() needs a non-empty table; resolveClientPath refuses an empty one before reaching
    // this.
    return inVolume(volumes.first(), components);
}

}  // namespace

ResolvedPath resolveClientPath(const QByteArray &text, const RecordingVolumes &volumes)
{
    ResolvedPath r;
    // Latin-1 maps each byte to one character, so no input bytes fail to convert.
    const QString path = QString::fromLatin1(text);
    if (volumes.isEmpty()) {
        r.reason = QStringLiteral("no recording volume");
        return r;
    }
    if (path.isEmpty()) {
        r.reason = QStringLiteral("empty path");
        return r;
    }
    const bool absolute = path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\'));
    // The drive-letter test comes first, because "C:\x" does not start with a separator and would
    // otherwise be treated as relative.
    const Placement placed = hasDriveLetter(path) ? placeByLetter(path, volumes)
                             : absolute           ? placeAbsolute(path, volumes)
                                                  : placeRelative(path, volumes);
    if (!placed.volume) {
        r.reason = placed.reason;
        return r;
    }
    r.absolute = placed.absolute;
    // Placement was purely textual. This second check follows symbolic links on the existing part,
    // so a link inside the volume that points elsewhere is refused here.
    if (!staysInsideVolume(r.absolute, *placed.volume)) {
        r.reason = QStringLiteral("leads out of volume %1:").arg(placed.volume->letter);
        return r;
    }
    r.volume = placed.volume->letter;
    r.ok = true;
    return r;
}

W2dFolder validateW2dFolder(const QByteArray &text, const QString &chosenLetters)
{
    W2dFolder f;
    // Only the text is checked, with no file-system look-up. The result is relative and is applied
    // under each chosen volume by the caller.
    QString path = QString::fromLatin1(text);
    if (hasDriveLetter(path)) {
        // contains() is case-sensitive and the path letter is upper-cased, so chosenLetters must
        // hold upper-case letters to match.
        if (!chosenLetters.contains(path.at(0).toUpper())) {
            f.reason = QStringLiteral("volume %1: is not one of the chosen volumes")
                           .arg(path.at(0).toUpper());
            return f;
        }
        path = path.mid(2);
        // "L:foo" is refused as drive-relative; only "L:\..." or "L:/..." passes.
        if (!path.startsWith(QLatin1Char('\\')) && !path.startsWith(QLatin1Char('/'))) {
            f.reason = QStringLiteral("drive-relative path");
            return f;
        }
    } else if (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\'))) {
        f.reason = QStringLiteral("absolute path");
        return f;
    }
    QStringList components;
    if (!splitComponents(path, &components)) {
        f.reason = QStringLiteral("\"..\" in path");
        return f;
    }
    // Input such as "", "." or "L:\" leaves no components and is refused rather than meaning the
    // volume root.
    if (components.isEmpty()) {
        f.reason = QStringLiteral("empty folder path");
        return f;
    }
    f.relative = components.join(QLatin1Char('/'));
    f.ok = true;
    return f;
}
