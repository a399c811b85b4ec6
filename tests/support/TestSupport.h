#pragma once

// Everything the test programs share: files of bytes, the WAV and FZ file
// and AIFF builders, a scratch folder, file rights and the file size limit.
#include "AiffFile.h"
#include "ByteWriter.h"
#include "Bytes.h"
#include "FZFile.h"
#include "FileSizeLimit.h"
#include "TempDir.h"
#include "UnprivilegedFileAccess.h"
#include "WavFile.h"
