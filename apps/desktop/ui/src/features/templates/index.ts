export { ReminderTemplateCard, TEMPLATES_KEY } from './ReminderTemplateCard';
export type { MessageTemplate } from './ReminderTemplateCard';
