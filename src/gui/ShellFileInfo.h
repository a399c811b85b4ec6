#pragma once

#include <QFileIconProvider>
#include <QHash>
#include <QIcon>
#include <QMimeDatabase>
#include <QString>

#include "files/FileListing.h"

namespace tolmira {

// What the desktop says of a listed file: its display name, type name and
// small icon. The type name is the format registry's description of the
// extension, else the MIME database's by the name alone, and the icon comes
// from the icon provider; both are kept per extension, so a
// folder of thousands of files asks the system once per kind of file.
class TShellFileInfo {
 public:
  struct TInfo {
    QString DisplayName;
    QString TypeName;
    QIcon Icon;
  };

  TInfo Describe(const TListedFile& file);

 private:
  struct TKind {
    QString TypeName;
    QIcon Icon;
  };
  const TKind& KindOf(const TListedFile& file);

  QMimeDatabase mimeTypes_;
  QFileIconProvider icons_;
  QHash<QString, TKind> kinds_;  // by lower-case extension; folders apart
};

}  // namespace tolmira
