#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <functional>

namespace vq {

namespace settings {
// The buyer's receive page.
inline const QString receiveSection = QStringLiteral("收码");
inline const QString autoCopyCodeKey = QStringLiteral("来码自动复制");
inline const QString notifyCodeKey = QStringLiteral("来码桌面通知");
// The buyer's compact window and the tray.
inline const QString compactSection = QStringLiteral("取码小窗");
inline const QString compactGeometryKey = QStringLiteral("位置");
inline const QString closeToTrayKey = QStringLiteral("关闭到托盘");
inline const QString trayHintShownKey = QStringLiteral("托盘提示已显示");
} // namespace settings

// The per-user settings file, read and written on a thread of its own: the GUI thread never
// waits on the file (or on sealing the password). Requests run one at a time in the order
// they were made, so the last write of a key wins.
class SettingsStore final : public QObject
{
    Q_OBJECT
public:
    explicit SettingsStore(QString path, QObject *parent = nullptr);
    ~SettingsStore() override;

    const QString &path() const { return m_path; }

    void write(const QString &section, const QString &key, const QString &value);
    // `done` runs on `context`'s thread with the value; dropped when `context` is gone.
    void read(const QString &section, const QString &key, QObject *context, std::function<void(QString)> done);

    // Blocks until every earlier request has run (shutdown, tests).
    void flush();

private:
    QString m_path;
    QThread m_thread;
    QObject *m_worker = nullptr; // lives on m_thread
};

} // namespace vq
