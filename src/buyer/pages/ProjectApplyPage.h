#pragma once

#include "session/AppContext.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace vq {

struct ProjectApplication;

// Page "申请" of the buyer console: the application for a new receive-code project. The
// keyword is cut out of the SMS pasted into the template box as it is typed; the country
// comes from the platform's country list. Requests run on workers.
class ProjectApplyPage final : public QWidget
{
    Q_OBJECT
public:
    explicit ProjectApplyPage(const AppContext &context, QWidget *parent = nullptr);

    // Fills "申请项目_国家" from the platform, once per console (a load that brought
    // nothing is tried again the next time the page is shown).
    void loadCountries();
    // "申请": the receive-code application.
    void apply();
    // "按钮项目申请1": the send-code application of the form outside the console's view.
    void applySendCode();

signals:
    void countriesLoaded(int count);
    // The reply of an application has been shown and its button is usable again.
    void applicationFinished();

protected:
    void showEvent(QShowEvent *event) override;

private:
    enum class CountryState { NotLoaded, Loading, Loaded };

    void createLayout();
    QWidget *buildSendCodeForm();
    void send(const ProjectApplication &application, QPushButton *trigger);
    static QString countryOf(const QComboBox *combo);

    AppContext m_context;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_keyword = nullptr;
    QComboBox *m_country = nullptr;
    QPlainTextEdit *m_template = nullptr;
    QLineEdit *m_price = nullptr;
    QPushButton *m_applyButton = nullptr;

    QTabWidget *m_sendCodeTabs = nullptr;
    QLineEdit *m_sendName = nullptr;
    QLineEdit *m_sendPrice = nullptr;
    QComboBox *m_sendCountry = nullptr;
    QLineEdit *m_sendTemplate = nullptr;
    QPushButton *m_sendApplyButton = nullptr;

    CountryState m_countryState = CountryState::NotLoaded;
};

} // namespace vq
