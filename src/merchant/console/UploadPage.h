#pragma once

#include <QWidget>
#include <functional>

class QAbstractItemModel;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;

namespace vq {

class LinkCardSource;
class MerchantPipeline;
class Prompts;

// Page "上传号码": the upload tables in "高级选择夹1", the log, and the two "上卡设置" groups
// with the online counters. The group under the tables follows the selected tab.
class UploadPage final : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 kApiCountPeriodMs = 5000; // timer "时钟1"

    using Tip = std::function<void(const QString &)>;

    UploadPage(MerchantPipeline &pipeline, Tip tip, QWidget *parent = nullptr);

    // The link-card source's table "上传号码总表1" (its rows are counted every 5 s).
    void setApiTableModel(QAbstractItemModel *model);
    // Gives "分组框_API上卡" its link-card source and controls (once).
    void attachLinkCard(Prompts *prompts);
    LinkCardSource *linkCardSource() const { return m_linkCard; }
    QGroupBox *softwareGroup() const { return m_softwareGroup; }
    QGroupBox *apiGroup() const { return m_apiGroup; }

signals:
    void startReadingClicked(); // "开始读卡"

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *createTables();
    QGroupBox *createSoftwareGroup();
    QGroupBox *createApiGroup();
    void showGroupOf(int tab);
    void countLocalNumbers();
    void fetchTotalOnline(QLineEdit *box, bool withTips);
    void countApiNumbers();

    MerchantPipeline &m_pipeline;
    Tip m_tip;
    QTabWidget *m_tables = nullptr;
    QTableView *m_apiTable = nullptr;
    QGroupBox *m_softwareGroup = nullptr;
    QGroupBox *m_apiGroup = nullptr;
    QLineEdit *m_localCount = nullptr;
    QLineEdit *m_totalCount = nullptr;
    QLineEdit *m_apiLocalCount = nullptr;
    QLineEdit *m_apiTotalCount = nullptr;
    LinkCardSource *m_linkCard = nullptr;
};

} // namespace vq
