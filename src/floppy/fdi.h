// FDI images: tracks described by type, decoded into ID and data records.
#pragma once

#include <cstdint>

#include "floppy/disk_image.h"

constexpr int32_t FdiDescriptorOffset = 0x98;
constexpr int32_t FdiTrackDataOffset = 0x200;

// Failure texts left in errorText.
extern const char* const FdiMfmOnlyText;
extern const char* const FdiNoEndText;
extern const char* const FdiCrcErrorText;
extern const char* const FdiUnknownCommandText;
extern const char* const FdiTrackTypeText;
extern const char* const FdiDamagedText;  // sizes or arguments beyond the file

// Decodes the FDI file held in image.data (fileSize bytes) with the image's
// tracks and sides. On success data holds the records and layout is
// DecodedTracks; on failure errorText says why.
bool DecodeFdi(DiskImage& image, int32_t fileSize);
