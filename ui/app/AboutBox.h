#pragma once

#include <QMessageBox>

namespace tarnwick {

// The Help menu's About box: the client's version, its licence and the
// libraries it runs on with their versions. It does not block: it closes
// and goes by itself.
class AboutBox : public QMessageBox {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent);

    static QString version();
    // One "name version" a line, as loaded at run time where the library
    // tells it.
    static QString libraries();
};

}  // namespace tarnwick
