#pragma once

#include <QDialog>

namespace vq {

// Two sample screens of an agent platform side by side, "后端界面" (its back end) on the
// left and "客户端界面" (its client) on the right. Modal over the console.
class AgentPicturesWindow final : public QDialog
{
    Q_OBJECT
public:
    static constexpr QSize kWindowSize{1300, 563};
    static constexpr QSize kBackEndSize{632, 507};
    static constexpr QSize kClientSize{632, 512};

    explicit AgentPicturesWindow(QWidget *parent = nullptr);

    // The pictures shown; drawn once, so the window needs no image files beside the program.
    static QPixmap backEndPicture();
    static QPixmap clientPicture();
};

} // namespace vq
