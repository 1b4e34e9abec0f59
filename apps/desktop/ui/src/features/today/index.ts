export { dayBoard, startingDoctor } from './my_day';
