#pragma once

#include <QDialog>
#include <QWidget>

class QButtonGroup;
class QComboBox;
class QPushButton;
class QRadioButton;

namespace vq {

class LinkCardSource;
class LogBox;
class Prompts;

// The help window "使用教程": how to lay out the link file.
class LinkCardHelpDialog final : public QDialog
{
    Q_OBJECT
public:
    explicit LinkCardHelpDialog(QWidget *parent = nullptr);
    static QString instructions();
};

// The controls of "分组框_API上卡": the reply format, start/stop, the help and the two
// reading modes. A start is checked before anything changes, so a refused start leaves the
// controls as they were; the caption goes back to "读卡上传" whenever the source ends.
class LinkCardPanel final : public QWidget
{
    Q_OBJECT
public:
    LinkCardPanel(LinkCardSource &source, LogBox &log, Prompts *prompts, QWidget *parent = nullptr);

    static QString formatHelp(int index);

private:
    void formatChosen(int index);
    void startOrStop();
    void sourceRunning();
    void sourceEnded(const QString &message);
    void showHelp();

    LinkCardSource &m_source;
    LogBox &m_log;
    Prompts *m_prompts = nullptr;
    QComboBox *m_format = nullptr;
    QPushButton *m_start = nullptr;
    QRadioButton *m_local = nullptr;
    QRadioButton *m_server = nullptr;
};

} // namespace vq
