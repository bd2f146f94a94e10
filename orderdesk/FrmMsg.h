// TfrmMsg: the order desk's messages window ("Mensagens"): an item grid and two "F8 - Mensagens"
// buttons. Nothing in the program opens it.
#pragma once
#include <QDialog>

class QTableView;

namespace zarn {

class ModeloDataSet;

class TfrmMsg : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMsg(QWidget* parent = nullptr);

private:
    QTableView* dbgItens_;
    ModeloDataSet* modelo_;
};

}  // namespace zarn
