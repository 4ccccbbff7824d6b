// The procedures of the registration search thread. Each runs one search on its engine's parameter
// block, stores 0 into the block's `running` cell as its last step and returns the thread's exit code:
// 0 when the search returned true, 1 when it returned false. They call no window function.
#pragma once

#include <cstdint>

class cRigidReg;
class cRigidReg3D;

// RegXYT with the XYT block (no iteration cell).
int32_t Reg2DSearchThread(cRigidReg* engine);
// RegXYTS with the XYTS block.
int32_t Reg2DSearchScaleThread(cRigidReg* engine);
// RegXYZABG with the 3D block, its progress cells and log lines on.
int32_t Reg3DSearchThread(cRigidReg3D* engine);
