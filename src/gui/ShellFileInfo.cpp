#include "ShellFileInfo.h"

#include <QFileInfo>
#include <QMimeType>

#include "streams/Formats.h"

namespace tolmira {

namespace {

// A folder's key cannot clash with an extension, which has no "/".
const QString kFolderKey = QStringLiteral("/");

}  // namespace

TShellFileInfo::TInfo TShellFileInfo::Describe(const TListedFile& file) {
  const TKind& kind = KindOf(file);
  return {QString::fromStdString(file.DisplayName), kind.TypeName, kind.Icon};
}

const TShellFileInfo::TKind& TShellFileInfo::KindOf(const TListedFile& file) {
  const QString key =
      file.IsFolder ? kFolderKey : QString::fromStdString(ExtensionOf(file.FullPath)).toLower();
  auto known = kinds_.constFind(key);
  if (known != kinds_.constEnd()) return *known;

  const QFileInfo info(QString::fromStdString(file.FullPath));
  TKind kind;
  if (file.IsFolder) {
    kind.TypeName = mimeTypes_.mimeTypeForName("inode/directory").comment();
    kind.Icon = icons_.icon(QFileIconProvider::Folder);
  } else {
    const QMimeType type = mimeTypes_.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    const std::string registered = FormatList().DescriptionOf(key.toStdString());
    // A registered format by the registry's name for it; a kind the database
    // does not know is named after its extension, as file managers do; an
    // instrument by what it is to a sampler's owner.
    if (!registered.empty())
      kind.TypeName = QString::fromStdString(registered);
    else if (key == QStringLiteral("sfz"))
      kind.TypeName = QStringLiteral("SFZ instrument");
    else if (IsDiskImageExtension(key.toStdString()))
      kind.TypeName = QStringLiteral("FZ disk image");
    else
      kind.TypeName = type.isDefault() ? key.toUpper() + " file" : type.comment();
    kind.Icon = icons_.icon(info);
  }
  return *kinds_.insert(key, kind);
}

}  // namespace tolmira
