/*
 * A fixed-size dialog with one combo box choosing how SMS are detected: index 0 is socket
 * detection and index 1 is the local database. The stored value is read asynchronously, and the
 * combo stays disabled until that read answers. Every user change after that is written back under
 * the same section and key.
 */
#include "merchant/console/ConfigCentreWindow.h"

#include "session/SettingsStore.h"
#include "platform/SettingsFile.h"
#include "ui/Skin.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vq {

ConfigCentreWindow::ConfigCentreWindow(const AppContext &context, QWidget *parent)
    : QDialog(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("ConfigCentreWindow"));
    setWindowTitle(QStringLiteral("配置中心"));
    setFixedSize(380, 250);
    Skin::apply(this, Skin::kConsole);

    auto *group = new QGroupBox(QStringLiteral("检测短信方式(盗版的用数据库方式)"), this);
    group->setObjectName(QStringLiteral("分组框1"));
    auto *label = new QLabel(QStringLiteral("新酷卡/库网通:"), group);
    label->setObjectName(QStringLiteral("标签1"));
    m_intake = new QComboBox(group);
    m_intake->setObjectName(QStringLiteral("短信方式"));
    m_intake->setAccessibleName(QStringLiteral("短信方式"));
    m_intake->addItems({QStringLiteral("SOCKET检测"), QStringLiteral("本地数据库检测")});
    m_intake->setStyleSheet(QStringLiteral("QComboBox { background: white; color: rgb(38,39,45); }"));
    m_intake->setEnabled(false); // until the stored choice has been read

    auto *row = new QHBoxLayout(group);
    row->addWidget(label);
    row->addWidget(m_intake, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(group);
    layout->addStretch();

    m_context.settings->read(settings::loginConfigSection, settings::smsUploadModeKey, this, [this](const QString &value) {
        // Read as the intake reads it: 0 (or no number) is the socket, anything else the database.
        m_intake->setCurrentIndex(value.trimmed().toInt() == 0 ? 0 : 1);
        m_intake->setEnabled(true);
        // m_loaded is set only after setCurrentIndex. The index change caused by loading therefore
        // reaches the write handler while m_loaded is still false, and is not written back.
        m_loaded = true;
    });
    // The index is stored as its number: "0" for socket, "1" for database. An index of -1, from a
    // cleared combo, is never written.
    connect(m_intake, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_loaded && index >= 0)
            m_context.settings->write(settings::loginConfigSection, settings::smsUploadModeKey, QString::number(index));
    });
}

} // namespace vq
