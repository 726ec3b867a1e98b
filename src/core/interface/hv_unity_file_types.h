#pragma once

#include <string>

#include "kit/foundation/value.h"

// File-type tests on a name's extension, the icon table and small file-system steps. The type
// tests look only at the text after the last dot of the last path component. Most lists match
// exactly (only the lower- and upper-case forms listed); the office, second-suite and PDF tests
// lower-case the extension first.
namespace HVUnity {

// The text after the last dot of the name's last path component; "" when there is none.
std::string pathExtensionOf(const kit::Text& name);

bool isImageType(const kit::Text& name);
bool isMovType(const kit::Text& name);
bool isMp3Type(const kit::Text& name);
bool isPreviewMovieType(const kit::Text& name);
bool isDocumentType(const kit::Text& name);
bool isPPTDocumentType(const kit::Text& name);
bool isTextType(const kit::Text& name);
bool isOFFICEFile(const kit::Text& name);
bool isWPSFile(const kit::Text& name);
bool isPDFFile(const kit::Text& name);
bool isNotePage(const kit::Text& name);
// The types a share link may carry a download watermark for: office, second suite or PDF.
bool isWatermarkSupport(const kit::Text& name);

// The icon base name of an extension (any case) from the bundle's "FileIconResource.plist",
// read afresh on every call; nil when the table or the key is missing.
kit::Text getImageUrl(const kit::Text& extension);

// Whether anything (file or folder) exists at the path.
bool fileExist(const std::string& path);
// The same answer; the flag is not consulted.
bool isExistFile(const std::string& path, bool isDir);
// Creates the folder with its missing parents unless something exists there; errors ignored.
void createDir(const std::string& path);
// Creates the parent folders, then an empty file unless something exists there; errors ignored.
void createFile(const std::string& path);

}
