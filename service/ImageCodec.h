// Pictures exchanged with the service: the uploaded video snapshot and the
// downloaded stream thumbnails. Reentrant; any thread.
#pragma once

#include <QImage>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tvx {

// One video frame: rows top to bottom, 4 bytes per pixel (blue, green, red,
// ignored), no padding between rows.
struct Snapshot {
    std::string code;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

inline constexpr int kSnapshotWidth = 400;
inline constexpr std::int64_t kMaxSnapshotPixels = 5000000;
inline constexpr std::size_t kMinThumbnailBytes = 1000;

// The size the snapshot is scaled to: 400 wide, height * 400 / width high.
// Nothing for an empty frame or one that would scale to no rows.
std::optional<QSize> SnapshotUploadSize(int width, int height);

// Scales the frame to the upload size and encodes it as JPEG. Nothing when the
// frame is empty, inconsistent or cannot be encoded.
std::optional<std::string> EncodeSnapshotJpeg(const Snapshot& snapshot);

// The body of the snapshot upload: "code=<code>&image=<escaped Base64 JPEG>".
std::optional<std::string> SnapshotUploadBody(const Snapshot& snapshot);

// Decodes a downloaded thumbnail into premultiplied ARGB32. Nothing for
// answers under 1,000 bytes (the stream has no picture) or bytes that are not
// a picture.
std::optional<QImage> DecodeThumbnail(const std::string& bytes);

}  // namespace tvx
