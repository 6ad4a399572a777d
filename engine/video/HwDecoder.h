// HwDecoder: VAAPI hardware decoding through FFmpeg's hardware device API.
//
//   HwDecoder hw;
//   if (hwAccelRequested && !hw.Attach(codecCtx))   // before avcodec_open2
//       -> software decoding; clear hwAccelRequested, option mark off
//   ...
//   const AVFrame* pic = hw.Retrieve(decoded, scratch);  // per picture
//
// Attach fails (and leaves the codec context untouched) when the decoder has
// no VAAPI configuration or the device cannot be created (no GPU, no
// /dev/dri, no driver). On success the codec context gets a reference to the
// device and a format-choice callback that picks the VAAPI surface format
// when offered and the first software format otherwise.
//
// Threading: Attach on the thread that opens the decoder (stream thread, in
// the input-opened hook); Retrieve on the video decoding thread. The object
// must outlive the codec context's use (free the codec context first).
#pragma once

struct AVCodecContext;
struct AVBufferRef;
struct AVFrame;

namespace tvx {

class HwDecoder {
public:
    HwDecoder() = default;
    ~HwDecoder();
    HwDecoder(const HwDecoder&) = delete;
    HwDecoder& operator=(const HwDecoder&) = delete;

    // Sets VAAPI decoding up on `codec` (not yet opened). `device` names the
    // render node, nullptr for the default. Returns false when it cannot be
    // used; logs the reason with the "[VideoEngine]" prefix.
    bool Attach(AVCodecContext* codec, const char* device = nullptr);
    bool Active() const { return device_ != nullptr; }

    // Hardware frames are copied into `scratch` (system memory, the surface's
    // own software format, NV12 for most streams) and `scratch` is returned;
    // software frames are returned as they are. nullptr when the transfer
    // failed (drop the picture).
    const AVFrame* Retrieve(const AVFrame* frame, AVFrame* scratch);

    // Drops the device reference (after the codec context is freed).
    void Release();

private:
    AVBufferRef* device_ = nullptr;
};

}  // namespace tvx
