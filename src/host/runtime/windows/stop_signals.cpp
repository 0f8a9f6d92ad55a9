#include "host/runtime/stops.h"

namespace host::runtime {

DeferredStopSignals::DeferredStopSignals() = default;
DeferredStopSignals::~DeferredStopSignals() = default;

}  // namespace host::runtime
