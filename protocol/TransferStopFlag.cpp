#include "protocol/TransferStopFlag.h"

namespace tarnwick {

std::atomic<bool> TransferStopFlag::flag_{false};

void TransferStopFlag::set() { flag_.store(true); }
void TransferStopFlag::clear() { flag_.store(false); }
bool TransferStopFlag::isSet() { return flag_.load(); }
bool TransferStopFlag::take() { return flag_.exchange(false); }

}  // namespace tarnwick
