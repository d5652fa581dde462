#pragma once
// The program's dialogs: QMessageBox and QFileDialog.

#include "ui/qt/dialogs.h"

class QWidget;

namespace vandrel {

class QtDialogs final : public Dialogs {
public:
    // Boxes and file dialogs are owned by `owner` (the main window), modal
    // for the whole application.
    explicit QtDialogs(QWidget* owner = nullptr) : m_owner(owner) {}
    void setOwner(QWidget* owner) { m_owner = owner; }

    int message(const QString& text, const QString& caption, unsigned mbFlags) override;
    bool openFile(OpenDialogState& state) override;
    std::optional<QString> chooseFolder(const QString& startFolder) override;
    void plainMessage(const QString& text) override;
    void errorBox(const QString& text) override;

private:
    QWidget* m_owner;
};

} // namespace vandrel
