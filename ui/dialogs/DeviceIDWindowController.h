#pragma once

#include "ui/toolkit/ControlledWindow.h"

class QLineEdit;

namespace tarnwick {

class AppDelegate;

// The device-identifier window: shows the stored identifier, makes a new one
// and saves it (pasteboard, a word for the administrator, sign-out).
class DeviceIDWindowController : public ControlledWindow {
    Q_OBJECT
public:
    explicit DeviceIDWindowController(AppDelegate& application);

    void createDeviceID();
    void doSave();
    QLineEdit* deviceIdField() const { return deviceId_; }

private:
    AppDelegate& application_;
    QLineEdit* deviceId_ = nullptr;
    bool filled_ = false;
};

}  // namespace tarnwick
