/*
 * Runs one registration search on its engine's parameter block and turns the search's success into
 * a thread exit code. Each procedure reads its inputs from the block and lets the search write the
 * results back into it. It then stores 0 into the block's running cell, so the polling thread can
 * see that the results are final.
 */
#include "registration/engine/search_threads.h"

#include <string>

#include "registration/engine/rigid_reg.h"
#include "registration/engine/rigid_reg3d.h"

int32_t Reg2DSearchThread(cRigidReg* engine) {
  engine->random.Reset();  // every search draws the same restart sequence
  cRigidReg::XYTBlock& b = engine->xyt;
  std::string log;
  const bool ok = engine->RegXYT(log, &b.shiftX, &b.shiftY, &b.rotation, b.shiftRangeX, b.shiftRangeY,
                                 b.rotationRange, &b.cost, b.cancelCell, nullptr);
  b.running.exchange(0);
  return ok ? 0 : 1;
}

int32_t Reg2DSearchScaleThread(cRigidReg* engine) {
  engine->random.Reset();
  cRigidReg::XYTSBlock& b = engine->xyts;
  std::string log;
  const bool ok = engine->RegXYTS(log, &b.shiftX, &b.shiftY, &b.rotation, &b.scale, b.shiftRangeX, b.shiftRangeY,
                                  b.rotationRange, b.scaleRange, &b.cost, b.cancelCell, nullptr);
  b.running.exchange(0);
  return ok ? 0 : 1;
}

int32_t Reg3DSearchThread(cRigidReg3D* engine) {
  std::string log;
  // The array carries the 3D start pose into the search and the found pose out of it, in the order
  // shift X, Y, Z, then alpha, beta, gamma; it is copied back field by field below.
  float result[6] = {engine->shiftX, engine->shiftY, engine->shiftZ, engine->alpha, engine->beta, engine->gamma};
  const bool ok = engine->RegXYZABG(log, result, &engine->cost, engine->cancelCell, &engine->iterationCell,
                                    &engine->percentCell, &engine->costCell, 1);
  engine->shiftX = result[0];
  engine->shiftY = result[1];
  engine->shiftZ = result[2];
  engine->alpha = result[3];
  engine->beta = result[4];
  engine->gamma = result[5];
  engine->running.exchange(0);
  return ok ? 0 : 1;
}
