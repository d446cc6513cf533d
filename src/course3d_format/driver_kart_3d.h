// The 3D driver rows (kind 110, "DRV3") and kart rows (kind 111, "KRT3") a content pack brings:
// their checks, lookup by id, the id-sorted lists, a driver's default kart and a driver's seat.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/asset_pack.h"
#include "pack/driver_3d_row.h"
#include "pack/kart_3d_row.h"

constexpr uint32_t ORVANE_DRIVER_3D_KIND = 110;
constexpr uint32_t ORVANE_KART_3D_KIND = 111;

// The row validators: 1 with the row filled when the section is a valid row of its kind, else 0
// (the row untouched).
int driver_3d_row(const orvane_asset_pack_section* section, orvane_driver_3d_row* out);
int kart_3d_row(const orvane_asset_pack_section* section, orvane_kart_3d_row* out);

// 1 with the row when a valid section of that id exists, else 0 without a message.
int orvane_driver_3d_find(const orvane_asset_pack* pack, uint32_t driver_id, orvane_driver_3d_row* out);
int orvane_kart_3d_find(const orvane_asset_pack* pack, uint32_t kart_id, orvane_kart_3d_row* out);

// The valid rows sorted by id (directory order among equal ids); the walk stops when the output
// is full. Invalid rows are skipped with one line each. Returns the number written.
size_t orvane_driver_3d_list(const orvane_asset_pack* pack, orvane_driver_3d_row* out, size_t capacity);
size_t orvane_kart_3d_list(const orvane_asset_pack* pack, orvane_kart_3d_row* out, size_t capacity);

// The first valid kart in directory order owned by the driver and flagged default; 0 for none.
uint32_t orvane_kart_3d_default(const orvane_asset_pack* pack, uint32_t driver_id);

// The seat of a driver in a kart: its own seat, else the kart owner's, else the first. 1 with the
// position, 0 when the kart has no seats.
int orvane_kart_3d_seat(const orvane_kart_3d_row* kart, uint32_t driver_id, int32_t out_position[3]);
