#pragma once
// "服务查询": the services the user holds (local T_ServiceItem), by name and expiry time.
#include "ProfileSearch.h"

class TFrmServiceSearch : public TFrmProfileSearch {
public:
    explicit TFrmServiceSearch(QWidget* parent = nullptr) : TFrmProfileSearch(TSearchTable::Service(), parent)
    {
    }
};
