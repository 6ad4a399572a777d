// FailureText: what the box says when a run fails (an EngineFailure, the
// lParam of the engine's failure notice). A failure without a known reason
// keeps the general "offline" text.
#pragma once

#include <QString>

namespace tvx {

QString FailureText(int failure);

}  // namespace tvx
