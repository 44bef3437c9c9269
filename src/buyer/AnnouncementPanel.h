#pragma once

#include <QGroupBox>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vq {

// "分组框公告": the announcement panel laid over the console's pages at start. Its countdown
// button can be used after 4 seconds; "公告关闭按钮" at once. The countdown runs on the process
// clock and is not restarted when the panel is shown again.
class AnnouncementPanel final : public QGroupBox
{
    Q_OBJECT
public:
    static constexpr int kCountdownStart = 4;
    static constexpr qint64 kTickMs = 1000;

    explicit AnnouncementPanel(QWidget *parent = nullptr);

    // The platform announcement (every space starts a new paragraph) and the small news.
    void setTexts(const QString &announcement, const QString &userAnnouncement);
    void startCountdown();
    int countdown() const { return m_countdown; }

signals:
    void closeRequested();
    void telegramClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void tick();

    QPlainTextEdit *m_announcement = nullptr;
    QPlainTextEdit *m_news = nullptr;
    QLabel *m_telegram = nullptr;
    QPushButton *m_countdownButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    int m_countdown = kCountdownStart;
};

} // namespace vq
