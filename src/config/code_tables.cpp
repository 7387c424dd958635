// Titles and descriptions of the fault codes, in English and Chinese. The
// English texts are kept to the character (odd spellings included) so that
// operators can search for them.

#include "vekta/config/code_tables.hpp"

#include <algorithm>
#include <array>

namespace vekta {
namespace {

// Turns a device kind, a fault code and an answer status into a bilingual title and description.
// The rows are compile-time tables sorted by code, and TABLES joins each one to its fallback
// entries in CodeKind order. A lookup weighs the status first, then code 0, and only then searches
// the rows, ending at the table's catch-all entry when the code is not listed. Results refer to
// constants with static storage, so they stay valid for the whole run, and nothing here changes at
// run time. The entry below answers code 0 for every kind.
constexpr CodeEntry NORMAL = {{"Normal", "正常"}, {}};

// Operator hints for faults that have no more telling advice.
constexpr LangText HINT_REENABLE = {
    "Please clear the error and re-enable the robot. If it reports the same error repeatedly, please contact "
    "technical support.",
    "请清除错误并重新使能机械臂。若反复报同一错误，请联系技术支持。"};
// Shared by the standard gripper rows and their catch-all entry, so an edit here changes nearly
// that whole table. Code 25 and the "failed" entry bring their own advice instead.
constexpr LangText HINT_GRIPPER = {
    "Please clear the gripper error and re-enable the gripper. If it reports the same error repeatedly, please "
    "contact technical support.",
    "请清除机械爪错误并重新使能机械爪。若反复报同一错误，请联系技术支持。"};
// Shared by the linear track rows and their catch-all entry. Codes 13 and 25 have a cause the
// operator can look into, so they carry their own text.
constexpr LangText HINT_TRACK = {
    "Please clear the Linear Motor error and re-enable the Linear Motor. If it reports the same error repeatedly, "
    "please contact technical support.",
    "请清除直线电机错误并重新使能直线电机。若反复报同一错误，请联系技术支持。"};

// Descriptions shared by many servo errors.
constexpr LangText SERVO_D1 = {
    "Please restart the Vekta with the Emergency Stop Button on the Vekta Controller. If multiple "
    "reboots are not working, please contact technical support.",
    "请通过控制器上的急停按钮重启机械臂。若多次重启无效，请联系技术支持。"};
// Used for servo code 15 (overheating), where a restart alone is not enough: the arm has to cool
// down first.
constexpr LangText SERVO_D2 = {
    "If the robot arm is running for a long time, please stop running and restart the Vekta after it's "
    "cool down. If multiple reboots are not working, please contact technical support.",
    "若机械臂已长时间运行，请停止运行，待其冷却后重启机械臂。若多次重启无效，请联系技术支持。"};
// Used for servo code 16. It is SERVO_D1 with a condition in front: nothing may push the arm while
// it is being powered. The double space belongs to the searchable English text.
constexpr LangText SERVO_D3 = {
    "Please ensure that there is no external force to push the robotic arm when the  it's energized. "
    "Please restart the Vekta with the Emergency Stop Button on the Vekta Controller. If multiple "
    "reboots are not working, please contact technical support.",
    "请确保机械臂上电时没有外力推动。请通过控制器上的急停按钮重启机械臂。若多次重启无效，请联系技术支持。"};
// Servo code 17 asks only for a re-enable, without the restart that SERVO_D1 demands.
constexpr LangText SERVO_D4 = {"Please re-enable the robot.", "请重新使能机械臂。"};
// For servo codes 18, 19 and 22, where the operator is given no step to try first.
constexpr LangText SERVO_D5 = {"Please contact technical support.", "请联系技术支持。"};
// Used for servo code 20. Unlike SERVO_D4 it also tells the operator when to stop retrying and ask
// for help.
constexpr LangText SERVO_D6 = {
    "Please re-enable the robot. If it appears frequently, please contact technical support.",
    "请重新使能机械臂。若频繁出现，请联系技术支持。"};
// Used for servo code 21. The English differs from SERVO_D1 only by its additional last sentence,
// while the Chinese is the same. Merging the two constants would change a text that operators
// search for.
constexpr LangText SERVO_D7 = {
    "Please restart the Vekta with the Emergency Stop Button on the Vekta Controller. If multiple "
    "reboots are not working, please contact technical support.If multiple reboots are invalid, please "
    "contact technical support.",
    "请通过控制器上的急停按钮重启机械臂。若多次重启无效，请联系技术支持。"};
// Used for servo code 23: a position deviation is put down to blocked movement, too much payload
// or too much acceleration, so the text names all three.
constexpr LangText SERVO_D8 = {
    "Please check whether the Vekta movement is blocked, whether the payload exceeds the rated payload "
    "of Vekta, and whether the acceleration value is too large. If it appears frequently, please contact "
    "technical support.",
    "请检查机械臂运动是否受阻、负载是否超过额定负载以及加速度是否过大。若频繁出现，请联系技术支持。"};
// The N is literal text. The lookup returns the entry unchanged and puts in no joint number, so
// the number has to come from whoever displays the message.
constexpr LangText SERVO_D9 = {"Please check if angle value of the joint N is too large.",
                               "请检查关节N的角度值是否过大。"};
// Used for servo code 27, the negative overrun, whereas SERVO_D9 serves code 26, the positive one.
// Only this one explains how to bring the joint back by hand. N is literal here too.
constexpr LangText SERVO_D10 = {
    "Please check if the angle value of  joint N is too large, if so, please click Clear Error and "
    "manually unlock the joint and rotate the joint to the allowed range of motion.",
    "请检查关节N的角度值是否过大，如果是，请点击清除错误，手动解锁该关节并将其转动到允许的运动范围内。"};
// Used for servo code 28: joint commands are refused here because the arm is not enabled, so the
// cure is enabling it and not a restart.
constexpr LangText SERVO_D11 = {"The Vekta is not enabled, please click Enable Robot.",
                                "机械臂未使能，请点击使能机械臂。"};
// Shared by servo codes 33 (drive) and 34 (motor), since both overloads call for the same payload
// check.
constexpr LangText SERVO_D12 = {"Please make sure the payload is within the rated load.",
                                "请确保负载在额定负载范围内。"};
// Used for servo code 39, the voltage being too high. Code 40, the voltage being too low, takes
// SERVO_D14, which adds a second check.
constexpr LangText SERVO_D13 = {"Please reduce the acceleration value in the Motion Settings.",
                                "请在运动设置中降低加速度。"};
// Begins with the text of SERVO_D13 and adds the emergency stop switch as another possible cause
// of low voltage. The missing space between the sentences is part of the text as kept.
constexpr LangText SERVO_D14 = {
    "Please reduce the acceleration value in the Motion Settings.Please check if the controller "
    "emergency stop switch is released.",
    "请在运动设置中降低加速度。请检查控制器急停开关是否已松开。"};
// A second name for the servo text, so that the controller rows read naturally. It has to stand
// after SERVO_D1, and a change to that text reaches the controller errors as well as the servo
// errors.
constexpr LangText HINT_RESTART = SERVO_D1;

// Controller errors.
constexpr CodeRow CONTROLLER_ERRORS[] = {
    {1,
     {{"The Emergency Stop Button on the Vekta Controller is pushed in to stop", "控制器急停按钮被按下"},
      {"Please release the Emergency Stop Button, and then re-enable the robot",
       "请松开急停按钮，然后重新使能机械臂"}}},
    {2,
     {{"The Emergency IO of the Control Box is triggered", "控制箱急停IO被触发"},
      {"Please ground the 2 EIs of the Control Box, and then re-enable the robot",
       "请将控制箱的2个EI接地，然后重新使能机械臂"}}},
    {3,
     {{"The Emergency Stop Button of the Three-state Switch is pressed", "三态开关急停按钮被按下"},
      {"Please release the Emergency Stop Button of the Three-state Switch, and then re-enable the robot",
       "请松开三态开关的急停按钮，然后重新使能机械臂"}}},
    {10, {{"Servo motor error", "伺服电机错误"}, HINT_RESTART}},
    {11, {{"Servo motor 1 error", "伺服电机1错误"}, HINT_RESTART}},
    {12, {{"Servo motor 2 error", "伺服电机2错误"}, HINT_RESTART}},
    {13, {{"Servo motor 3 error", "伺服电机3错误"}, HINT_RESTART}},
    {14, {{"Servo motor 4 error", "伺服电机4错误"}, HINT_RESTART}},
    {15, {{"Servo motor 5 error", "伺服电机5错误"}, HINT_RESTART}},
    {16, {{"Servo motor 6 error", "伺服电机6错误"}, HINT_RESTART}},
    {17, {{"Servo motor 7 error", "伺服电机7错误"}, HINT_RESTART}},
    {18,
     {{"Force Torque Sensor Communication Error", "力矩传感器通信错误"},
      {"Please check whether the force torque sensor is installed.", "请检查力矩传感器是否已安装。"}}},
    {19,
     {{"End Effector Communication Error", "末端执行器通信错误"},
      {"Please check whether end effector is installed and the baud rate setting is correct",
       "请检查末端执行器是否已安装以及波特率设置是否正确"}}},
    {21, {{"Kinematic Error", "运动学错误"}, HINT_REENABLE}},
    {22,
     {{"Self-Collision Error", "自碰撞错误"},
      {"The robot is about to collide with itself. Please re-plan the path. If the robot reports the "
       "self-collision error continually, please turn on the manual mode and drag the robotic back to "
       "the normal area.",
       "机械臂即将与自身发生碰撞，请重新规划路径。若机械臂持续报自碰撞错误，请开启手动模式，将机械臂拖回正常区域。"}}},
    {23, {{"Joints Angle Exceed Limit", "关节角度超出限制"}, HINT_REENABLE}},
    {24,
     {{"Speed Exceeds Limit", "速度超出限制"},
      {"Please check if the Vekta is out of working range, or reduce the speed and acceleration values.",
       "请检查机械臂是否超出工作范围，或降低速度和加速度。"}}},
    {25, {{"Planning Error", "规划错误"}, HINT_REENABLE}},
    {26, {{"Linux RT Error", "Linux实时系统错误"}, HINT_RESTART}},
    {27, {{"Command Reply Error", "指令回复错误"}, HINT_RESTART}},
    {28, {{"End Module Communication Error", "末端模块通信错误"}, HINT_RESTART}},
    {30, {{"Feedback Speed Exceeds limit", "反馈速度超出限制"}, HINT_REENABLE}},
    {31,
     {{"Collision Caused Abnormal Current", "碰撞导致电流异常"},
      {"Please check for collisions, check that the payload settings are correct, and that the "
       "collision sensitivity matches the speed.",
       "请检查是否发生碰撞，负载设置是否正确，以及碰撞灵敏度是否与速度匹配。"}}},
    {32, {{"Three-point drawing circle calculation error", "三点画圆计算错误"}, HINT_REENABLE}},
    {33, {{"Controller GPIO Error", "控制器GPIO错误"}, HINT_RESTART}},
    {34,
     {{"Recording Timeout", "轨迹录制超时"},
      {"The track recording duration exceeds the maximum duration limit of 5 minutes. It is recommended to re-record.",
       "轨迹录制时长超过最长5分钟的限制，建议重新录制。"}}},
    {35,
     {{"Safety Boundary Limit", "安全边界限制"},
      {"The Vekta reaches the safety boundary. Please move the Vekta to the safety boundary after "
       "turning on the Manual mode on the Live Control interface.",
       "机械臂到达安全边界。请在实时控制界面开启手动模式后，将机械臂移回安全边界内。"}}},
    {36,
     {{"The number of delay commands exceeds the limit", "延时指令数量超出限制"},
      {"The number of delay commands or position detection commands to be executed cannot exceed 36, "
       "please check whether there are too many delay commands or position detection commands in the "
       "code.",
       "待执行的延时指令或位置检测指令不能超过36条，请检查代码中是否有过多的延时指令或位置检测指令。"}}},
    {37,
     {{"Abnormal movement in Manual Mode", "手动模式下运动异常"},
      {"Please check whether the TCP payload setting and mounting setting of the robot arm are correct.",
       "请检查机械臂的TCP负载设置和安装设置是否正确。"}}},
    {38,
     {{"Abnormal Joint Angle", "关节角度异常"},
      {"Please stop the Vekta by pressing the Emergency Stop Button on the Control Box and then contact "
       "technical support.",
       "请按下控制箱上的急停按钮停止机械臂，然后联系技术支持。"}}},
    {39,
     {{"Abnormal Communication Between Master and Slave IC of Power Board", "电源板主从芯片通信异常"}, HINT_RESTART}},
    {50, {{"Six-axis Force Torque Sensor read error", "六维力矩传感器读取错误"}, HINT_RESTART}},
    {51, {{"Six-axis Force Torque Sensor set mode error", "六维力矩传感器设置模式错误"}, HINT_REENABLE}},
    {52, {{"Six-axis Force Torque Sensor set zero error", "六维力矩传感器设置零点错误"}, HINT_REENABLE}},
    {53,
     {{"Six-axis Force Torque Sensor is overloaded or the reading exceeds the limit",
       "六维力矩传感器过载或读数超出限制"},
      HINT_REENABLE}},
    {110, {{"Robot Arm Base Board Communication Error", "机械臂底座板通信错误"}, HINT_RESTART}},
    {111, {{"Control Box External 485 Device Communication Error", "控制箱外部485设备通信错误"}, HINT_RESTART}},
};
// Shown for a code without a row. Code 20, for example, lies between rows 19 and 21: the search
// stops at 21, the codes differ, and this entry is returned. It also stands in for a status other
// than 0 and 1, because this table has no "failed" entry.
constexpr CodeEntry CONTROLLER_ERRORS_OTHER = {{"Other Errors", "其他错误"}, HINT_REENABLE};

// Controller warnings carry no description.
constexpr CodeRow CONTROLLER_WARNINGS[] = {
    {11, {{"Current controller cache is full", "当前控制器缓存已满"}, {}}},
    {12, {{"User instruction parameter error", "用户指令参数错误"}, {}}},
    {13, {{"User command control code does not exist", "用户指令控制码不存在"}, {}}},
    {14, {{"User instructions and parameters have no solution", "用户指令及参数无解"}, {}}},
    {15, {{"Modbus cmd full", "Modbus指令缓存已满"}, {}}},
};
// Warning numbers overlap the error numbers: 11 means a full cache here but a servo motor 1 error
// in the controller errors. A warning looked up under the wrong kind therefore gets a plausible
// but wrong text instead of this entry.
constexpr CodeEntry CONTROLLER_WARNINGS_OTHER = {{"Other Warnings", "其他警告"}, {}};

// Servo errors; the "failed" entry is for a servo that did not answer.
constexpr CodeRow SERVO_ERRORS[] = {
    {10, {{"Current Detection Error", "电流检测错误"}, SERVO_D1}},
    {11, {{"Joint Current Overlimit", "关节电流超限"}, SERVO_D1}},
    {12, {{"Joint Speed Overlimit", "关节速度超限"}, SERVO_D1}},
    {14, {{"Position Command Overlimit", "位置指令超限"}, SERVO_D1}},
    {15, {{"Joints Overheat", "关节过热"}, SERVO_D2}},
    {16, {{"Encoder Initialization Error", "编码器初始化错误"}, SERVO_D3}},
    {17, {{"Single Ring Encoder Error", "单圈编码器错误"}, SERVO_D4}},
    {18, {{"Multi-turn Encoder Error ", "多圈编码器错误"}, SERVO_D5}},
    {19, {{"Low Battery Voltage", "电池电压过低"}, SERVO_D5}},
    {20, {{"Driver IC Hardware Error", "驱动芯片硬件错误"}, SERVO_D6}},
    {21, {{"Driver IC Initialization Error", "驱动芯片初始化错误"}, SERVO_D7}},
    {22, {{"Encoder Configuration Error", "编码器配置错误"}, SERVO_D5}},
    {23, {{"Large Motor Position Deviation", "电机位置偏差过大"}, SERVO_D8}},
    {26, {{"Joint N Positive Overrun", "关节N正向超限"}, SERVO_D9}},
    {27, {{"Joint N Negative Overrun", "关节N负向超限"}, SERVO_D10}},
    {28, {{"Joint Commands Error", "关节指令错误"}, SERVO_D11}},
    {33, {{"Drive Overloaded", "驱动器过载"}, SERVO_D12}},
    {34, {{"Motor Overload", "电机过载"}, SERVO_D12}},
    {35, {{"Motor Type Error", "电机类型错误"}, SERVO_D1}},
    {36, {{"Driver Type Error", "驱动器类型错误"}, SERVO_D1}},
    {39, {{"Joint Voltage Overload", "关节电压过高"}, SERVO_D13}},
    {40, {{"Joint Voltage Insufficient", "关节电压不足"}, SERVO_D14}},
    {49, {{"EEPROM Read and Write Error.", "EEPROM读写错误"}, SERVO_D1}},
    {52, {{"Motor Angle Initialization Error", "电机角度初始化错误"}, SERVO_D1}},
};
// Covers servo codes without a row, such as 13, for a joint that did answer. A joint that did not
// answer gets the entry below instead.
constexpr CodeEntry SERVO_ERRORS_OTHER = {{"Joint Error", "关节错误"}, SERVO_D1};
// Chosen by status alone, whatever the code says. With status 3 and code 10 the result is this
// entry and not "Current Detection Error", because the code is not looked at.
constexpr CodeEntry SERVO_ERRORS_FAILED = {{"Joint Communication failure", "关节通信失败"}, SERVO_D1};

// Standard gripper errors.
constexpr CodeRow GRIPPER_ERRORS[] = {
    {9, {{"Gripper Current Detection Error", "机械爪电流检测错误"}, HINT_GRIPPER}},
    {11, {{"Gripper Current Overlimit", "机械爪电流超限"}, HINT_GRIPPER}},
    {12, {{"Gripper Speed Overlimit", "机械爪速度超限"}, HINT_GRIPPER}},
    {14, {{"Gripper Position Command Overlimit", "机械爪位置指令超限"}, HINT_GRIPPER}},
    {15, {{"Gripper EEPROM Read and Write Error", "机械爪EEPROM读写错误"}, HINT_GRIPPER}},
    {20, {{"Gripper Driver IC Hardware Error", "机械爪驱动芯片硬件错误"}, HINT_GRIPPER}},
    {21, {{"Gripper Driver IC Initialization Error", "机械爪驱动芯片初始化错误"}, HINT_GRIPPER}},
    {23, {{"Gripper Large Motor Position Deviation", "机械爪电机位置偏差过大"}, HINT_GRIPPER}},
    {25,
     {{"Gripper Command Over Software Limit", "机械爪指令超出软件限位"},
      {"Please check if the gripper command is set beyond the software limit. If it reports the same "
       "error repeatedly, please contact technical support.",
       "请检查机械爪指令是否超出软件限位。若反复报同一错误，请联系技术支持。"}}},
    {26, {{"Gripper Feedback Position Software Limit", "机械爪反馈位置超出软件限位"}, HINT_GRIPPER}},
    {33, {{"Gripper Drive Overloaded", "机械爪驱动器过载"}, HINT_GRIPPER}},
    {34, {{"Gripper Motor Overload", "机械爪电机过载"}, HINT_GRIPPER}},
    {36, {{"Gripper Driver Type Error", "机械爪驱动器类型错误"}, HINT_GRIPPER}},
};
// Covers gripper codes without a row, such as 10, which falls between 9 and 11. It keeps the usual
// clear and re-enable advice.
constexpr CodeEntry GRIPPER_ERRORS_OTHER = {{"Gripper Error", "机械爪错误"}, HINT_GRIPPER};
// A silent gripper may simply not be mounted, so this advice is about installation, or removing
// the gripper from the software settings, and not about clearing an error.
constexpr CodeEntry GRIPPER_ERRORS_FAILED = {
    {"Gripper Communication failure", "机械爪通信失败"},
    {"Please confirm that the mechanical grip is properly installed, or cancel the installation of "
     "the mechanical claws on the software.",
     "请确认机械爪已正确安装，或在软件中取消安装机械爪。"}};

// Glim gripper errors (no "failed" entry: an unreachable gripper shows "other").
constexpr CodeRow GLIM_GRIPPER_ERRORS[] = {
    {11,
     {{"GLIM Gripper Current Overlimit", "GLIM机械爪电流超限"},
      {"Current Overlimit, please click “OK” to re-enable the Gripper. If it reports the same error "
       "repeatedly, please contact technical support.",
       "电流超限，请点击“确定”重新使能机械爪。若反复报同一错误，请联系技术支持。"}}},
    {12,
     {{"The object slipped from the GLIM Gripper", "物体从GLIM机械爪中滑落"},
      {"The object slipped from the GLIM Gripper, please clear the error and try again",
       "物体从GLIM机械爪中滑落，请清除错误后重试"}}},
};
// The title only names the device, and "Other fault" stands in the description. A display that
// shows titles alone would not tell the operator that anything is wrong.
constexpr CodeEntry GLIM_GRIPPER_ERRORS_OTHER = {{"GLIM Gripper", "GLIM机械爪"}, {"Other fault", "其他故障"}};

// Robotiq gripper errors: one title, told apart by the description.
constexpr CodeRow ROBOTIQ_ERRORS[] = {
    {5,
     {{"Robotiq Gripper", "Robotiq机械爪"},
      {"Action delayed, activation(reactivation) must be completed prior to perfmoring the action",
       "动作延迟，执行动作前必须先完成激活（重新激活）"}}},
    {7,
     {{"Robotiq Gripper", "Robotiq机械爪"},
      {"The activation bit must be set prior to action", "执行动作前必须先设置激活位"}}},
    {8,
     {{"Robotiq Gripper", "Robotiq机械爪"},
      {"Maximum operating temperature exceeded, wait for cool-down.", "超过最高工作温度，请等待冷却。"}}},
    {9, {{"Robotiq Gripper", "Robotiq机械爪"}, {"No communication during at least 1 second", "至少1秒内无通信"}}},
    {10, {{"Robotiq Gripper", "Robotiq机械爪"}, {"Under minimum operating voltage", "低于最低工作电压"}}},
    {11, {{"Robotiq Gripper", "Robotiq机械爪"}, {"Automatic release in progress", "正在自动释放"}}},
    {12,
     {{"Robotiq Gripper", "Robotiq机械爪"},
      {"Internal fault, please contact the gripper vendor's support", "内部故障，请联系机械爪厂商的技术支持"}}},
    {13,
     {{"Robotiq Gripper", "Robotiq机械爪"},
      {"Activation fault, please verify that no interference or other erroro ccurred",
       "激活故障，请确认没有干涉或其他错误发生"}}},
    {14, {{"Robotiq Gripper", "Robotiq机械爪"}, {"Over current triggered", "触发过流保护"}}},
    {15, {{"Robotiq Gripper", "Robotiq机械爪"}, {"Automatic release completed", "自动释放已完成"}}},
};
// Keeps the title that all the rows share, so here too the description tells the faults apart.
// Code 6, which has no row between 5 and 7, ends here.
constexpr CodeEntry ROBOTIQ_ERRORS_OTHER = {{"Robotiq Gripper", "Robotiq机械爪"}, {"Other fault", "其他故障"}};

// Linear track errors.
constexpr CodeRow LINEAR_TRACK_ERRORS[] = {
    {10, {{"Linear Motor Current Detection Error", "直线电机电流检测错误"}, HINT_TRACK}},
    {11, {{"Linear Motor Current Overlimit", "直线电机电流超限"}, HINT_TRACK}},
    {12, {{"Linear Motor Speed Overlimit", "直线电机速度超限"}, HINT_TRACK}},
    {13,
     {{"Linear Motor Large Motor Position Deviation", "直线电机位置偏差过大"},
      {"Please check if the movement of the Linear Motor is blocked, if not, please clear the Linear "
       "Motor error. If it reports the same error repeatedly, please contact technical support.",
       "请检查直线电机运动是否受阻，如果没有，请清除直线电机错误。若反复报同一错误，请联系技术支持。"}}},
    {14, {{"Linear Motor Position Command Overlimit", "直线电机位置指令超限"}, HINT_TRACK}},
    {20, {{"Linear Motor Driver IC Hardware Error", "直线电机驱动芯片硬件错误"}, HINT_TRACK}},
    {21, {{"Linear Motor Driver IC Initialization Error", "直线电机驱动芯片初始化错误"}, HINT_TRACK}},
    {25,
     {{"Linear Motor Command Over Software Limit", "直线电机指令超出软件限位"},
      {"Please check if the Linear Motor command is set beyond the software limit. If it reports the "
       "same error repeatedly, please contact technical support.",
       "请检查直线电机指令是否超出软件限位。若反复报同一错误，请联系技术支持。"}}},
    {26, {{"Linear Motor Feedback Position Software Limit", "直线电机反馈位置超出软件限位"}, HINT_TRACK}},
    {33, {{"Linear Motor Drive Overloaded", "直线电机驱动器过载"}, HINT_TRACK}},
    {34, {{"Linear Motor Motor Overload", "直线电机电机过载"}, HINT_TRACK}},
    {35, {{"Linear Motor type error", "直线电机类型错误"}, HINT_TRACK}},
    {36, {{"Linear Motor Driver Type Error", "直线电机驱动器类型错误"}, HINT_TRACK}},
    {39, {{"Linear Motor over voltage", "直线电机过压"}, HINT_TRACK}},
    {40, {{"Linear Moter undervoltage", "直线电机欠压"}, HINT_TRACK}},
    {49, {{"Linear Motor EEPROM Read and Write Error", "直线电机EEPROM读写错误"}, HINT_TRACK}},
};
// Covers codes without a row, such as 30, and also a track that did not answer. The two cases look
// the same to the operator.
constexpr CodeEntry LINEAR_TRACK_ERRORS_OTHER = {{"Linear Motor Error", "直线电机错误"}, HINT_TRACK};

// Force-torque sensor errors carry no description.
constexpr CodeRow FT_SENSOR_ERRORS[] = {
    {64, {{"Six-axis Force Torque Sensor Communication Failure", "六维力矩传感器通信失败"}, {}}},
    {65, {{"The Data Collected by the Six-axis Force Torque Sensor is Abnormal", "六维力矩传感器采集数据异常"}, {}}},
    {66, {{"Six-axis Force Torque Sensor X-direction Torque Exceeds Limit", "六维力矩传感器X方向力矩超限"}, {}}},
    {67, {{"Six-axis Force Torque Sensor Y-direction Torque Exceeds Limit", "六维力矩传感器Y方向力矩超限"}, {}}},
    {68, {{"Six-axis Force Torque Sensor Z-direction Torque Exceeds Limitrection", "六维力矩传感器Z方向力矩超限"}, {}}},
    {69, {{"Six-axis Force Torque Sensor Tx Torque Exceeds Limit", "六维力矩传感器Tx力矩超限"}, {}}},
    {70, {{"Six-axis Force Torque Sensor Ty direction Torque Exceeds Limit", "六维力矩传感器Ty方向力矩超限"}, {}}},
    {71, {{"Six-axis Force Torque Sensor Tz direction Torque Exceeds Limit", "六维力矩传感器Tz方向力矩超限"}, {}}},
    {73, {{"Six-axis Force Torque Sensor Failed to Initialize", "六维力矩传感器初始化失败"}, {}}},
};
// Has an empty description like its rows, so a display must cope with a title alone. Code 72, the
// gap between 71 and 73, ends here.
constexpr CodeEntry FT_SENSOR_ERRORS_OTHER = {{"Six-axis Force Torque Sensor Error", "六维力矩传感器错误"}, {}};

// One device kind's rows with the entries to use when no row applies. It owns nothing: the span
// and pointers refer to the constants above, which live as long as the program.
struct Table {
    // Must ascend by code, which the static_assert below enforces for every table listed in
    // TABLES.
    std::span<const CodeRow> rows;
    // Must not be null, because code_entry dereferences it without a check. A new table therefore
    // needs a catch-all entry.
    const CodeEntry* other;
    const CodeEntry* failed;  // null: an unreachable device shows "other"
};

// Indexed by CodeKind.
constexpr std::array<Table, 8> TABLES = {{
    {CONTROLLER_ERRORS, &CONTROLLER_ERRORS_OTHER, nullptr},
    {CONTROLLER_WARNINGS, &CONTROLLER_WARNINGS_OTHER, nullptr},
    {SERVO_ERRORS, &SERVO_ERRORS_OTHER, &SERVO_ERRORS_FAILED},
    {GRIPPER_ERRORS, &GRIPPER_ERRORS_OTHER, &GRIPPER_ERRORS_FAILED},
    {GLIM_GRIPPER_ERRORS, &GLIM_GRIPPER_ERRORS_OTHER, nullptr},
    {ROBOTIQ_ERRORS, &ROBOTIQ_ERRORS_OTHER, nullptr},
    {LINEAR_TRACK_ERRORS, &LINEAR_TRACK_ERRORS_OTHER, nullptr},
    {FT_SENSOR_ERRORS, &FT_SENSOR_ERRORS_OTHER, nullptr},
}};

// Has to be constexpr so that the static_assert can call it. Equal neighbouring codes pass as
// sorted, and the search would then find only the first of them, so each code should get one row.
constexpr bool ascending(std::span<const CodeRow> rows) {
    return std::is_sorted(rows.begin(), rows.end(), [](const CodeRow& a, const CodeRow& b) { return a.code < b.code; });
}
// A row added out of place stops the build. Without this check the bisection could step past an
// existing row and quietly return the catch-all entry.
static_assert(std::all_of(TABLES.begin(), TABLES.end(), [](const Table& t) { return ascending(t.rows); }),
              "code tables are searched by bisection");

// The checked at() throws std::out_of_range for a value outside the eight tables, where plain
// indexing would read past the array. A negative value becomes a huge index in the cast and throws
// too.
const Table& table(CodeKind kind) { return TABLES.at(static_cast<std::size_t>(kind)); }

}  // namespace

// Gives just the listed rows, in ascending code order. The entry for code 0 and the "other" and
// "failed" entries are not among them, so a full list of possible texts needs code_entry as well.
std::span<const CodeRow> code_rows(CodeKind kind) { return table(kind).rows; }

// Returns an entry for any code, listed or not, so callers need no check for a missing result.
// Only a kind outside the tables fails, by the exception from table().
const CodeEntry& code_entry(CodeKind kind, int code, int status) {
    const Table& t = table(kind);
    // This test must come before the one for code 0. A device that did not answer may still be
    // passed with code 0, and the other order would report it as "Normal". With status 3 and code
    // 0, a servo gives "Joint Communication failure", while a GLIM gripper, having no "failed"
    // entry, gives "Other fault".
    if (status != 0 && status != 1) return t.failed ? *t.failed : *t.other;
    // Code 0 has no row in the tables, so without this line a healthy device would be shown with
    // the catch-all error.
    if (code == 0) return NORMAL;
    // Finds the first row whose code is not below the one wanted. That row may belong to a higher
    // code, or be the end of the table, so the result still has to be compared.
    const auto it =
        std::lower_bound(t.rows.begin(), t.rows.end(), code, [](const CodeRow& row, int c) { return row.code < c; });
    // The end test must come first, since the end iterator may not be dereferenced. Servo code 60
    // is above the last row, 52, and stops at the end; servo code 13 stops at row 14. Both return
    // the catch-all entry.
    return it != t.rows.end() && it->code == code ? it->entry : *t.other;
}

}  // namespace vekta
