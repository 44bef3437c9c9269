#pragma once

#include <QWidget>

namespace vq {

// Page "申请" of the buyer console: the application for a new project.
class ProjectApplyPage final : public QWidget
{
    Q_OBJECT
public:
    explicit ProjectApplyPage(QWidget *parent = nullptr);
};

} // namespace vq
