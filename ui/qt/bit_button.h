#pragma once
// A push button of the OK kind: its caption with a green check mark on the
// right, the mark drawn grey while the button is disabled.

#include <QPushButton>

namespace vandrel {

class BitButton final : public QPushButton {
    Q_OBJECT
public:
    explicit BitButton(const QString& text, QWidget* parent = nullptr);

    // The mark as drawn for the enabled or the disabled button.
    static QPixmap checkMark(bool enabled, qreal devicePixelRatio = 1.0);
    // Where the mark lies inside the button, for the current caption.
    QRect markRect() const;

    static constexpr int kMarkSize = 18;
    static constexpr int kSpacing = 4;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect contentRect() const;
};

} // namespace vandrel
