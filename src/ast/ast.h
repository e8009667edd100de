#pragma once
// The whole syntax tree.
#include "ast/action.h"
#include "ast/box.h"
#include "ast/expr.h"
#include "ast/item.h"
#include "ast/span.h"
#include "ast/stmt.h"
#include "ast/types.h"
