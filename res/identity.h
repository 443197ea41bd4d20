#pragma once

// Who makes the tool and what it is called, as the About box and each
// program's version resource show them. UTF-8, for resource scripts compiled
// with windres -c 65001.
#define TOVEK_MAKER "示例安全实验室"
#define TOVEK_PRODUCT_NAME "Tovek病毒专杀工具"
#define TOVEK_COPYRIGHT "版权所有 (C) 2026 " TOVEK_MAKER
