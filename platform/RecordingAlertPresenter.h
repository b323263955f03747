#pragma once

#include "platform/AlertPresenter.h"

#include <mutex>
#include <string>
#include <vector>

namespace tarnwick {

// Records every alert and presses its button at once; for tests and scripts.
class RecordingAlertPresenter final : public AlertPresenter {
public:
    struct Record {
        std::string title;
        std::string message;
        std::string buttonTitle;
        bool operator==(const Record&) const = default;
    };

    void present(const AlertView& alert) override;

    std::vector<Record> alerts() const;
    size_t count() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Record> alerts_;
};

}  // namespace tarnwick
