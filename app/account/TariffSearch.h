#pragma once
// "资费查询": the user's coin account movements (local T_Account), by item name and time. The
// window disposes of itself when closed, so it must be created with new.
#include "ProfileSearch.h"

class TFrmTariffSearch : public TFrmProfileSearch {
public:
    explicit TFrmTariffSearch(QWidget* parent = nullptr);
};
