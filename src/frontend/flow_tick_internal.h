// Shared between the flow tick and the course pages; not part of the module's interface.
#pragma once

#include <cstdint>

#include "frontend/frontend_flow.h"

bool frontend_flow_start_transition(orvane_frontend_flow& flow, uint32_t target, uint8_t code);
bool frontend_flow_enter_page(orvane_frontend_flow& flow, uint32_t page);
void frontend_flow_course_page_enter(orvane_frontend_flow& flow);
bool frontend_flow_course_page_tick(orvane_frontend_flow& flow, int direction);
