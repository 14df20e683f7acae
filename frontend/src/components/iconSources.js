// The page's icons: the Bootstrap Icons it uses, inlined from the icon package's
// SVG files at build time, so the first paint waits for no icon font.

import arrowClockwise from 'bootstrap-icons/icons/arrow-clockwise.svg?raw';
import arrowLeft from 'bootstrap-icons/icons/arrow-left.svg?raw';
import arrowRepeat from 'bootstrap-icons/icons/arrow-repeat.svg?raw';
import arrowRight from 'bootstrap-icons/icons/arrow-right.svg?raw';
import arrowUpRightCircle from 'bootstrap-icons/icons/arrow-up-right-circle.svg?raw';
import asterisk from 'bootstrap-icons/icons/asterisk.svg?raw';
import box from 'bootstrap-icons/icons/box.svg?raw';
import boxArrowRight from 'bootstrap-icons/icons/box-arrow-right.svg?raw';
import brightnessHigh from 'bootstrap-icons/icons/brightness-high.svg?raw';
import check2 from 'bootstrap-icons/icons/check2.svg?raw';
import clipboard from 'bootstrap-icons/icons/clipboard.svg?raw';
import cloudArrowUp from 'bootstrap-icons/icons/cloud-arrow-up.svg?raw';
import dashLg from 'bootstrap-icons/icons/dash-lg.svg?raw';
import exclamationTriangle from 'bootstrap-icons/icons/exclamation-triangle.svg?raw';
import fileEarmark from 'bootstrap-icons/icons/file-earmark.svg?raw';
import folderSymlink from 'bootstrap-icons/icons/folder-symlink.svg?raw';
import folder2 from 'bootstrap-icons/icons/folder2.svg?raw';
import folder2Open from 'bootstrap-icons/icons/folder2-open.svg?raw';
import hammer from 'bootstrap-icons/icons/hammer.svg?raw';
import image from 'bootstrap-icons/icons/image.svg?raw';
import personCircle from 'bootstrap-icons/icons/person-circle.svg?raw';
import plusLg from 'bootstrap-icons/icons/plus-lg.svg?raw';
import search from 'bootstrap-icons/icons/search.svg?raw';
import sliders2 from 'bootstrap-icons/icons/sliders2.svg?raw';
import stopFill from 'bootstrap-icons/icons/stop-fill.svg?raw';
import terminal from 'bootstrap-icons/icons/terminal.svg?raw';
import trash3 from 'bootstrap-icons/icons/trash3.svg?raw';
import upload from 'bootstrap-icons/icons/upload.svg?raw';
import xLg from 'bootstrap-icons/icons/x-lg.svg?raw';

const RAW = {
  'arrow-clockwise': arrowClockwise,
  'arrow-left': arrowLeft,
  'arrow-repeat': arrowRepeat,
  'arrow-right': arrowRight,
  'arrow-up-right-circle': arrowUpRightCircle,
  'asterisk': asterisk,
  'box': box,
  'box-arrow-right': boxArrowRight,
  'brightness-high': brightnessHigh,
  'check2': check2,
  'clipboard': clipboard,
  'cloud-arrow-up': cloudArrowUp,
  'dash-lg': dashLg,
  'exclamation-triangle': exclamationTriangle,
  'file-earmark': fileEarmark,
  'folder-symlink': folderSymlink,
  'folder2': folder2,
  'folder2-open': folder2Open,
  'hammer': hammer,
  'image': image,
  'person-circle': personCircle,
  'plus-lg': plusLg,
  'search': search,
  'sliders2': sliders2,
  'stop-fill': stopFill,
  'terminal': terminal,
  'trash3': trash3,
  'upload': upload,
  'x-lg': xLg,
};
export default RAW;
