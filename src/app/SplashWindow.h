#pragma once

#include <QWidget>

class QLabel;

namespace vq {

// Shown for about a second at start-up; then it asks for the login window and closes.
class SplashWindow final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDelayMs = 1000;

    explicit SplashWindow(QWidget *parent = nullptr);

signals:
    void finished();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLabel *m_progress = nullptr;
    bool m_started = false;
};

} // namespace vq
