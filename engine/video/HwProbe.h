// Whether hardware-accelerated decoding can be used on this machine: one
// probe per run (a VAAPI device is created and released), the answer kept.
// Any thread; the first call does the probe (it may take a moment).
#pragma once

namespace tvx {

bool HardwareDecodingAvailable();

}  // namespace tvx
